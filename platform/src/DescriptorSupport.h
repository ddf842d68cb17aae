// Internal building blocks of the platform facilities that work on descriptors (mailslots, the
// local pipe, waiting for processes): owned descriptors, deadlines, folders reached through a
// descriptor, names held by a lock, and AF_UNIX sockets bound or connected inside such a folder.
// Not part of the public headers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <system_error>

namespace platform::detail {

// A descriptor that is closed when its owner goes away.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : descriptor_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }
    int release();
    void reset(int descriptor = -1);

private:
    int descriptor_ = -1;
};

// Closes `descriptor` when it is open and marks it closed (-1).
void closeDescriptor(int& descriptor);

// The calling thread's errno as an error code.
std::error_code lastError();

// A point in time after which a wait gives up; `never()` waits without limit.
class Deadline {
public:
    static Deadline never() { return Deadline(); }
    static Deadline after(std::chrono::milliseconds timeout);

    bool passed() const;
    // Milliseconds left in the form poll() takes: -1 for no limit, 0 when passed.
    int pollTimeout() const;

private:
    Deadline() = default;
    bool limited_ = false;
    std::chrono::steady_clock::time_point end_{};
};

// Waits until `descriptor` reports one of `events` (POLLIN, POLLOUT); signals do not shorten
// the wait. Gives timed_out when the deadline passes first. A hang-up or error on the
// descriptor counts as ready, so the caller's next call reports it.
std::error_code waitForDescriptor(int descriptor, short events, const Deadline& deadline);

// Opens the folder at `path` as a path-only descriptor, refusing a link as its last component.
std::error_code openFolder(const std::string& path, UniqueFd& folder);

// Creates (mode `mode`, when missing) and opens the folder `name` inside `parent` as
// openFolder does.
std::error_code openOrCreateFolderAt(int parent, const char* name, mode_t mode, UniqueFd& folder);

// Checks that `folder` is owned by `owner` and has none of the `forbiddenModeBits`; gives
// permission_denied otherwise.
std::error_code checkFolder(int folder, uid_t owner, mode_t forbiddenModeBits);

// Takes the name `lockFileName` in `folder` for as long as `lock` stays open: an exclusive
// open-file-description lock on that file (created 0600 when missing). Locks of this kind belong
// to the open file, not the process, so a second attempt in the same process is refused as well,
// and the kernel drops the lock when its holder dies. Gives address_in_use when someone else
// holds it.
std::error_code holdName(int folder, const std::string& lockFileName, UniqueFd& lock);

// True when someone holds the name `lockFileName` in `folder` (see holdName).
bool isNameHeld(int folder, const std::string& lockFileName);

// Creates a socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to `socketFileName` in `folder`,
// first removing whatever a dead holder left at that name. The caller must hold the name.
std::error_code bindInFolder(int folder, const std::string& socketFileName, int type,
                             UniqueFd& socket);

// Creates a non-blocking socket of `type` and connects it to `socketFileName` in `folder`. Gives
// connection_refused when nobody is bound there (no file, or a file left by a dead holder), and
// resource_unavailable_try_again when a stream listener's queue is full.
std::error_code connectInFolder(int folder, const std::string& socketFileName, int type,
                                UniqueFd& socket);

} // namespace platform::detail
