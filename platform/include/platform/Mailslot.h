// Mailslots: message boxes that processes of the same user send whole messages to by name and
// that only the process holding the name reads.
//
// Each message stays one block from write to read: one send is one message, one receive takes
// one whole message, whatever its size (an empty message included). A name is held by at most
// one open Mailslot at a time, across all processes of the user and within one process alike;
// it is free again when its Mailslot closes or its process dies. Sending to a name that nobody
// holds fails.
//
// Mailslots live in a private folder of the user ("orvex-mailslots", mode 0700) inside the
// run-time folder that the caller passes. Their file names are digests of the mailslot names,
// so any text is a valid name and no name can reach outside that folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// A mailslot held by this process. Receiving is meant for one thread at a time; the owner
// serialises its readers.
class Mailslot {
public:
    Mailslot() = default;
    ~Mailslot() { close(); }
    Mailslot(Mailslot&& other) noexcept;
    Mailslot& operator=(Mailslot&& other) noexcept;
    Mailslot(const Mailslot&) = delete;
    Mailslot& operator=(const Mailslot&) = delete;

    // Takes `name` and starts receiving. Errors: address_in_use when the name is held already
    // (by another process or another Mailslot of this one); permission_denied when the
    // run-time folder is empty or not private to the user; already_connected when this object
    // is open already. On failure the object stays closed.
    [[nodiscard]] std::error_code open(const std::string& runtimeFolder, const std::string& name);

    bool isOpen() const { return socket_ >= 0; }

    // Lets go of the name; messages not yet received are dropped. Closing twice is harmless.
    void close();

    // The size in bytes of the next message, waiting at most `timeout` for one to arrive
    // (0: look without waiting). Nothing when no message came or the mailslot is closed.
    std::optional<std::size_t> nextMessageSize(std::chrono::milliseconds timeout = {});

    // Takes the next message whole into `message`, waiting at most `timeout` for one to arrive
    // (0: look without waiting). Errors: timed_out when no message came (`message` unchanged);
    // bad_file_descriptor when closed.
    [[nodiscard]] std::error_code receive(std::string& message,
                                          std::chrono::milliseconds timeout = {});

    // The note kept with the name: a short text that a holder leaves for whoever holds the name
    // next (what its peers may still send to it). Empty when there is none or it cannot be read.
    std::string note() const;
    // Replaces the note kept with the name by `note` (written aside, then renamed into place, so
    // a holder that dies meanwhile leaves the old note or the new one whole); an empty `note`
    // removes it. Errors: bad_file_descriptor when closed; the file system's errors.
    [[nodiscard]] std::error_code keepNote(std::string_view note);

private:
    int folder_ = -1;
    int lock_ = -1;
    int socket_ = -1;
    std::string socketFileName_;
    std::string noteFileName_;
};

// Sends `message` as one message to the mailslot `name`, waiting at most `timeout` for room
// when the owner's queue is full (0: do not wait). The message is either delivered whole or
// not at all. Errors: connection_refused when nobody holds the name; timed_out when the queue
// stayed full; message_size when the message is larger than the system carries in one block
// (a limit of the system, at least some 200 KiB); permission_denied as for Mailslot::open.
[[nodiscard]] std::error_code sendToMailslot(const std::string& runtimeFolder,
                                             const std::string& name, std::string_view message,
                                             std::chrono::milliseconds timeout = {});

// True when some process of the user (this one included) holds the mailslot `name`. A probe
// only: the answer may be out of date as soon as it is given.
bool isMailslotNameHeld(const std::string& runtimeFolder, const std::string& name);

// Which opening of a mailslot name holds it: every open makes a new receiving socket, so the
// identity changes when the holder closes the name and someone (the same program started again)
// takes it anew, however quickly that happens.
struct MailslotIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long createdSeconds = 0;
    long long createdNanoseconds = 0;

    bool operator==(const MailslotIdentity& other) const;
    bool operator!=(const MailslotIdentity& other) const { return !(*this == other); }
};

// The identity of the holder of the mailslot `name`; nothing while nobody holds it. A probe
// only, like isMailslotNameHeld.
std::optional<MailslotIdentity> mailslotIdentity(const std::string& runtimeFolder,
                                                 const std::string& name);

} // namespace platform
