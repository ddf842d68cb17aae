// Thread object of the script-core layer: created suspended, started on request, with a wake
// signal for its sleeps and a done signal that join waits for.
#pragma once

#include "VoObjects/SoLock.h"

#include <atomic>
#include <cstdint>

namespace VoObjects {

class ThreadData;

// The body runs on its own OS thread once `start` is called. Exceptions that escape the body end
// only that body and are recorded in `status`. The owner joins a started thread before deleting
// it; a thread that was never started is deleted without its body ever running.
class Thread : public SoLockable {
public:
    // Values of `status`.
    static constexpr int32_t kReady = 0;            // created, ready to start
    static constexpr int32_t kNotCreated = 32;      // the OS thread could not be created
    static constexpr int32_t kOutOfMemory = -28;    // the body ended by running out of memory
    static constexpr int32_t kOtherException = -29; // the body ended by any other exception
    // The longest a join waits.
    static constexpr uint32_t kJoinTimeoutMs = 600000;

    Thread();
    ~Thread() override;

    // The body; runs once on the thread.
    virtual void run() = 0;
    // Waits at most kJoinTimeoutMs for the body to end; true only when it has really ended,
    // after which deleting the object is safe.
    virtual bool join();
    // Hooks called on the thread around the body.
    virtual void onStart();
    virtual void onEnd();
    // Waits for a wake signal at most that long; a wake given earlier ends it at once.
    virtual void sleep(uint32_t milliseconds);
    virtual bool wake();
    // Lets a created thread run; does nothing otherwise.
    virtual void start();

    // Marks the body finished from outside: running cleared and onEnd called. A join still
    // waits for the body itself to end, so the object is never freed under a running body.
    void finish();

    int32_t status() const { return status_; }
    bool isRunning() const { return running_; }
    uint32_t threadId() const { return threadId_; }

private:
    static void* threadEntry(void* argument);
    void runBody();

    ThreadData* data_;
    uint32_t threadId_ = 0;
    std::atomic<int32_t> status_{kReady};
    std::atomic<bool> running_{false};
};

} // namespace VoObjects
