// A mutex that processes of the same user share by name, such as writers of one log file. The
// kernel releases it when its holder dies, so a crashed process never blocks the others.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// Lock on a file in the private run-time folder (see KnownFolders.h). Every object opens the
// lock file on its own, so two objects of the same name exclude each other even inside one
// process. Not recursive; not meant to be shared between threads of one process.
class NamedMutex {
public:
    // Opens (creating when missing) the lock file for `name`; any text is a valid name. Check
    // isOpen() before use.
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the run-time folder is unsafe or the lock file could not be opened.
    bool isOpen() const { return descriptor_ >= 0; }

    // Waits at most `timeout` for the mutex; true when this object now holds it. A taken mutex is
    // tried again for about 100 microseconds; then the wait blocks in the kernel and is ended at
    // the deadline by the real-time signal SIGRTMIN+3 from a timer that each waiting thread keeps
    // for its life, aimed at that thread, whose do-nothing handler is installed on first use;
    // when that signal is already handled by someone else the wait polls instead.
    bool tryLockFor(std::chrono::milliseconds timeout);

    // Releases the mutex held by this object.
    void unlock();

    // File name of the lock file for `name` inside the run-time folder: a digest of the name, so
    // no text can steer the lock file to another place.
    static std::string lockFileName(const std::string& name);

private:
    int descriptor_ = -1;
};

} // namespace platform
