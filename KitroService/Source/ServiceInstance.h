// What stands for the service's hidden window: a lock file that marks the single running
// instance, and a quit channel that "QuitServer", SIGTERM and SIGINT signal and the main
// thread waits on.
#pragma once

#include <string>

class SingleInstanceLock {
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock file in folder; false when another instance holds it or it cannot be made.
    bool Acquire(const std::string& folder);

private:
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
