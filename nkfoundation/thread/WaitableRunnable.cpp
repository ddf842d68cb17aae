/*
 * Runs an inner runnable once and lets other threads wait on its monitor until Finish marks it
 * done. Each waiter gets any exception the run raised.
 */
#include "nkfoundation/thread/WaitableRunnable.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/thread/Thread.h"

namespace nkfoundation::thread {

void WaitableRunnable::Run() {
    {
        const NKSynchronized lock(this);
        // runningThread_ is set during a run and done_ after it, so a run that is in progress and
        // a later run are both refused.
        if (runningThread_ != nullptr || done_) {
            base::RaiseIllegalState("Already Running");
        }
        runningThread_ = CurrentThread();
    }
    try {
        runnable_->Run();
    } catch (...) {
        // Finish comes before the rethrow, so waiters wake even when the run fails.
        Finish(std::current_exception());
        throw;
    }
    Finish(nullptr);
}

void WaitableRunnable::Finish(std::exception_ptr failure) {
    NKSynchronized lock(this);
    runningThread_ = nullptr;
    done_ = true;
    failure_ = std::move(failure);
    lock.NotifyAll();
}

void WaitableRunnable::Wait() {
    NKSynchronized lock(this);
    // Only the running thread is refused, since it could never see done_ set while it waits.
    if (runningThread_ != nullptr && runningThread_ == CurrentThread()) {
        base::RaiseIllegalState("Deadlock prevented");
    }
    while (!done_) {
        lock.Wait();
    }
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

WaitableRunnable* MakeWaitableRunnable(INKRunnable* runnable) {
    base::CheckNotNull(runnable);
    return AutoRelease(new WaitableRunnable(runnable));
}

} // namespace nkfoundation::thread
