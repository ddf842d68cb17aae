// A mutex that processes of the same user share by name, such as writers of one log file. A
// holder that dies releases it, so a crashed process never blocks the others.
#pragma once

#include <chrono>
#include <string>

namespace platform {

struct SharedLock;

// A process-shared robust mutex kept in a lock file of the private run-time folder (see
// KnownFolders.h), which every object maps on its own. Taking and releasing a free mutex costs no
// system call. Two objects of the same name exclude each other even inside one thread. Not
// recursive; not meant to be shared between threads of one process: the thread that took it
// releases it. The lock file begins with the kernel's id of the boot in which its mutex was set
// up (36 characters); a lock file of another boot is set up afresh, so a mutex that was held when
// the machine stopped never blocks anyone.
class NamedMutex {
public:
    // Opens (creating when missing) the lock file for `name` and maps its mutex; any text is a
    // valid name. Check isOpen() before use.
    explicit NamedMutex(const std::string& name);
    // Releases the mutex when this object still holds it.
    ~NamedMutex();

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the run-time folder is unsafe or the lock file could not be opened or mapped.
    bool isOpen() const { return shared_ != nullptr; }
    // Why the mutex is not open, as an errno value (EACCES for an unsafe run-time folder); 0
    // when it is open.
    int openError() const { return error_; }

    // Waits at most `timeout` for the mutex; true when this object now holds it. A taken mutex is
    // tried again for up to 50 microseconds before the wait sleeps in the kernel until the holder
    // lets go or the time is up. A holder that died counts as having released it.
    bool tryLockFor(std::chrono::milliseconds timeout);

    // Releases the mutex held by this object.
    void unlock();

    // True when the last tryLockFor took the mutex from a holder that died while holding it:
    // what the mutex guards may have been left half done.
    bool previousHolderDied() const { return ownerDied_; }

    // File name of the lock file for `name` inside the run-time folder: a digest of the name, so
    // no text can steer the lock file to another place.
    static std::string lockFileName(const std::string& name);

private:
    SharedLock* shared_ = nullptr;
    bool held_ = false;
    bool ownerDied_ = false;
    int error_ = 0;
};

} // namespace platform
