// What stands for the service's hidden window: a lock file that marks the single running
// instance, and a quit channel that "QuitServer", SIGTERM and SIGINT signal and the main
// thread waits on.
#pragma once

#include <string>
#include <system_error>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock file in folder. Errors: operation_would_block when another instance holds
    // it; otherwise why the file could not be made, opened or locked.
    [[nodiscard]] std::error_code Acquire(const std::string& folder);
    // The lock file's path, once Acquire was called.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
};

class QuitChannel {
public:
    // Opens the channel and routes SIGTERM and SIGINT to it.
    QuitChannel();
    ~QuitChannel();
    QuitChannel(const QuitChannel&) = delete;
    QuitChannel& operator=(const QuitChannel&) = delete;

    // Asks the main thread to end the service; safe from any thread and from signal handlers.
    void Signal() const;
    // Waits until the service is asked to end.
    void Wait() const;

private:
    int descriptor_;
};
