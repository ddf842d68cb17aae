// WaitableRunnable: a runnable that runs at most once and that other threads can wait for
// until it has run (how a run loop's caller waits for its work).
#pragma once

#include "nkfoundation/thread/Runnable.h"

#include <exception>

namespace nkfoundation::thread {

class Thread;

class INKWaitableRunnable : public INKRunnable {
public:
    virtual INKRunnable* GetRunnable() const = 0;
    // Returns when the runnable has run; when it raised, raises that exception in the waiter.
    virtual void Wait() = 0;
};

class WaitableRunnable final : public INKWaitableRunnable {
public:
    explicit WaitableRunnable(INKRunnable* runnable) : runnable_(Retain(runnable)) {}
    ~WaitableRunnable() override { Release(runnable_); }

    // Runs the inner runnable; a second run raises NKIllegalState "Already Running". Waiters
    // are woken whether it returned or raised; what it raised also continues to the caller.
    void Run() override;
    INKRunnable* GetRunnable() const override { return runnable_; }
    // Raises what the runnable raised, in every waiter; on the thread that runs it raises
    // NKIllegalState "Deadlock prevented".
    void Wait() override;

private:
    void Finish(std::exception_ptr failure);

    INKRunnable* runnable_;
    bool done_ = false;
    std::exception_ptr failure_;      // what the run raised, handed to every waiter
    Thread* runningThread_ = nullptr; // borrowed while it runs
};

// A new WaitableRunnable around runnable (autoreleased); null raises NKNullPtr.
WaitableRunnable* MakeWaitableRunnable(INKRunnable* runnable);

} // namespace nkfoundation::thread
