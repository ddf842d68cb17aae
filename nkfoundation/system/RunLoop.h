// The per-thread run loop: other threads hand it runnables (Perform) and it runs them on its
// own thread while it runs. Its thread waits on the loop's monitor for posted messages: "run
// the queue" (Signal) and "stop" (Stop), kept in posting order.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/thread/Runnable.h"

#include <cstdint>
#include <deque>

namespace nkfoundation::data {
class MutableList;
}
namespace nkfoundation::thread {
class Thread;
}

namespace nkfoundation::system {

// What a run answers.
enum RunLoopResult : int32_t {
    kRunLoopFinished = 0, // nothing was left to do
    kRunLoopStopped = 1,  // Stop was called
    kRunLoopTimedOut = 2, // the duration ran out
};

class INKRunLoop : public INKType {
public:
    // Ends the current (or next) run; a stop posted before a run starts is discarded by it.
    virtual void Stop() = 0;
    // Makes the loop run its queue.
    virtual void Signal() = 0;
    // Queues runnable (null raises NKNullPtr); with wait, returns once the loop's thread has
    // run it, or runs it at once when called on that thread, and what it raised is raised
    // in the caller.
    virtual void Perform(thread::INKRunnable* runnable, bool wait) = 0;
    // Runs for at most seconds (longer than 2147483.647 seconds: without a limit).
    virtual RunLoopResult RunFor(double seconds) = 0;
    // Runs until stopped or until nothing is left to do.
    virtual RunLoopResult Run() = 0;
    // An opaque handle that identifies the loop.
    virtual uintptr_t NativeHandle() const = 0;
    // Keeps the loop running while object (an INKDisposable) is active; null is ignored.
    virtual void AddDisposable(INKType* object) = 0;
};

class RunLoopBase : public INKRunLoop {};

class WinRunLoop final : public RunLoopBase {
public:
    // The message that runs the queue, and the one that stops a run.
    static constexpr int32_t kRunQueueMessage = 1025;
    static constexpr int32_t kStopMessage = 1026;

    // A loop of the given thread (borrowed: the loop lives in its local objects).
    explicit WinRunLoop(thread::Thread* owner);
    ~WinRunLoop() override;

    void Stop() override { Post(kStopMessage); }
    void Signal() override { Post(kRunQueueMessage); }
    void Perform(thread::INKRunnable* runnable, bool wait) override;
    RunLoopResult RunFor(double seconds) override;
    RunLoopResult Run() override;
    uintptr_t NativeHandle() const override { return reinterpret_cast<uintptr_t>(this); }
    void AddDisposable(INKType* object) override;

private:
    static constexpr int64_t kNoDeadline = -1;

    void Post(int32_t message);
    RunLoopResult RunUntil(int64_t deadline);
    // Under the monitor: the next posted message, or 0.
    int32_t TakeMessage();
    // -1 when messages arrived, else the answer of the run.
    int32_t WaitForWork(int64_t deadline);
    bool PruneDisposables();
    void RunQueued();
    thread::INKRunnable* PopNext();

    thread::Thread* owner_;
    data::MutableList* queue_;
    data::MutableList* disposables_ = nullptr;
    std::deque<int32_t> posted_;
};

// The calling thread's run loop (borrowed), made on first use and kept in the thread's local
// objects; a foreign object under its key raises NKBadCast.
WinRunLoop* CurrentRunLoop();

} // namespace nkfoundation::system
