// Mailslot streams: each reads the one mailslot named after its messaging endpoint and writes
// single message blocks into the mailslots of other endpoints of the same user.
#pragma once

#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"
#include "platform/Mailslot.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace VoObjects::Hopline {

// What the reply rule (Endpoint/ReplyRule.h) keeps about the conversations on one stream: made
// on first use, freed with the stream.
class StreamRecord {
public:
    virtual ~StreamRecord() = default;
};

// A stream moves byte blocks only: one send is one block, one receive takes one block, and
// turning blocks into messages is the caller's business. Reading operations take the stream's
// own lock, so several threads may share one stream. Only two operations wait, and neither holds
// the lock meanwhile: a send for room in a full mailslot (as long as SendWait allows), and
// waitForData for a block to arrive.
class BaseInterAppStream : public SoLockable {
public:
    // `flat` streams live outside the user's folder; every stream this system makes is per user.
    BaseInterAppStream(const char* name, bool flat);
    ~BaseInterAppStream() override;

    // True when no received bytes wait to be taken.
    virtual bool isEmpty() const;
    // The received bytes; the buffer is emptied.
    virtual SoString takeReceived();
    // True when the stream holds its mailslot; a stream is open for its whole life or never.
    virtual bool isOpen() const = 0;
    // Writes `message` as one block into the mailslot `target` of this stream's folder; true when
    // the whole block was written. While the target's owner has no room, waits as long as
    // sendWaitAllowance permits; fails at once when nobody holds the name. Does not need this
    // stream to be open.
    virtual bool send(const char* target, int32_t targetLength, const char* message,
                      int32_t messageLength) = 0;
    // Appends at most one waiting mailslot message to the received bytes; false when none was
    // read (nothing waiting, closed, or a failed read).
    virtual bool receive() = 0;
    // True when the mailslot holds at least one message.
    virtual bool hasData() = 0;
    // True when nobody holds a mailslot of that name.
    virtual bool isNameFree(const char* name, bool flat) = 0;
    // Waits at most `timeout` until the mailslot holds a message; true when it does.
    virtual bool waitForData(std::chrono::milliseconds timeout) = 0;

    bool send(const SoString& target, const SoString& message);

    // The endpoint name the stream was made for: the name other processes write to.
    const SoString& name() const { return name_; }
    // The mailslot path before the name.
    const SoString& prefix() const { return prefix_; }
    bool isFlat() const { return flat_; }

    // The reply rule's record of this stream, made by `make` on its first use.
    StreamRecord& record(const std::function<std::unique_ptr<StreamRecord>()>& make);

    // The note that earlier holders of this stream's name left with it; empty when there is
    // none, and for streams that keep no notes.
    virtual std::string heldNote() const { return {}; }
    // Keeps `note` with the name for whoever holds it next; empty removes it. Best effort.
    virtual void keepNote(const std::string& note) { (void)note; }
    // Which opening of the endpoint name `name` of this stream's folder holds it, as a text
    // without spaces that changes when the endpoint is started again; empty while nobody holds
    // it, and for streams that cannot tell.
    virtual std::string holderOf(const char* name) const {
        (void)name;
        return {};
    }

protected:
    SoString received_;

private:
    SoString name_;
    SoString prefix_;
    bool flat_;
    std::mutex recordGuard_;
    std::unique_ptr<StreamRecord> record_;
};

class MailslotHandle;

// The stream over the platform's mailslots.
class WinInterAppStream : public BaseInterAppStream {
public:
    // Takes the mailslot prefix + name; when the name is held already the stream stays closed.
    WinInterAppStream(const char* name, bool flat);
    ~WinInterAppStream() override;

    using BaseInterAppStream::send;
    bool isOpen() const override;
    bool send(const char* target, int32_t targetLength, const char* message,
              int32_t messageLength) override;
    bool receive() override;
    bool hasData() override;
    bool isNameFree(const char* name, bool flat) override;
    bool waitForData(std::chrono::milliseconds timeout) override;
    std::string heldNote() const override;
    void keepNote(const std::string& note) override;
    std::string holderOf(const char* name) const override;

private:
    MailslotHandle* mailslot_;
};

// The stream the factory makes.
class InterAppStream : public WinInterAppStream {
public:
    using WinInterAppStream::WinInterAppStream;
};

// The mailslot path before an endpoint name: "\\.\mailslot\orvex\<user id>\" per user, or
// "\\.\mailslot\Dulvemorsket_" flat.
SoString mailslotPrefix(bool flat);

// A per-user stream for `name`, or, while that name is held, for the first free one of its
// instances 1 to 8. Null for an empty name, for a held name that already names an instance,
// and when all nine names are held. The caller owns the stream.
InterAppStream* createStream(const char* name);

// True when two endpoint names reach the same mailslot. Names are taken as passed, without case
// folding, so that holds exactly when their bytes are equal.
bool isSameEndpointName(const SoString& first, const SoString& second);

// The process's shared stream, through which echo requests go out and their replies come in.
// Made on first use under the name "interappstream-1.0" when there is none; null when no stream
// could be opened. Callers keep their share while they use it: replacing or closing the shared
// stream never frees a stream that is still in use.
std::shared_ptr<InterAppStream> sharedStream();
// Replaces the shared stream by one for the own specifier with the suffix "ping"; afterwards
// there is none when no name could be opened.
void openPingStream(const char* ownSpecifier);
// Lets go of the shared stream; it closes once its last user is done with it. What the old
// stream is still owed stays in the note kept with its name (Endpoint/ReplyRule.h).
void closeSharedStream();
// A further reply stream under the next free name of the shared stream's family (the name it
// was asked for and its instances); null when none is free. The caller owns it.
std::unique_ptr<InterAppStream> createFurtherReplyStream();

} // namespace VoObjects::Hopline
