/*
 * A thread's run loop built on its own monitor. Post appends a message and wakes the waiting
 * thread, and Perform queues a runnable and posts the run-queue message. RunUntil takes messages
 * in order, draining the queue for each one and returning on a stop. Between messages it waits
 * until a post, until the deadline, or until no queued runnable and no active disposable is left.
 */
#include "nkfoundation/system/RunLoop.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/TimeConversions.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/thread/WaitableRunnable.h"
#include "nkfoundation/util/Disposable.h"
#include "nkfoundation/util/Log.h"

#include <algorithm>

namespace nkfoundation::system {

WinRunLoop::WinRunLoop(thread::Thread* owner)
    : owner_(owner), queue_(data::CreateMutableList(0).Detach()) {}

// Empties each list before releasing it, so the runnables and disposables it holds are let go
// here.
WinRunLoop::~WinRunLoop() {
    queue_->SetCount(0);
    if (disposables_ != nullptr) {
        disposables_->SetCount(0);
    }
    Release(disposables_);
    Release(queue_);
}

void WinRunLoop::Post(int32_t message) {
    thread::NKSynchronized lock(this);
    posted_.push_back(message);
    lock.NotifyAll();
}

void WinRunLoop::Perform(thread::INKRunnable* runnable, bool wait) {
    base::CheckNotNull(runnable);
    if (!wait) {
        {
            const thread::NKSynchronized lock(this);
            queue_->Add(runnable);
        }
        Signal();
        return;
    }
    // On the loop's own thread, waiting for the loop would never end, so the runnable runs in
    // place.
    if (owner_ == thread::CurrentThread()) {
        runnable->Run();
        return;
    }
    // The wrapper is queued in place of runnable, and Wait blocks until the loop's thread has run
    // it.
    thread::WaitableRunnable* waitable = thread::MakeWaitableRunnable(runnable);
    {
        const thread::NKSynchronized lock(this);
        queue_->Add(waitable);
    }
    Signal();
    waitable->Wait();
}

RunLoopResult WinRunLoop::RunFor(double seconds) {
    const uint32_t milliseconds = SecondsToMilliseconds(seconds);
    if (milliseconds == kInfinite) {
        return Run();
    }
    // The deadline is a tick count in milliseconds, compared with GetTickCount in WaitForWork.
    return RunUntil(static_cast<int64_t>(GetTickCount() + milliseconds));
}

RunLoopResult WinRunLoop::Run() {
    return RunUntil(kNoDeadline);
}

void WinRunLoop::AddDisposable(INKType* object) {
    if (object == nullptr) {
        return;
    }
    const thread::NKSynchronized lock(this);
    if (disposables_ == nullptr) {
        disposables_ = data::CreateMutableList(0).Detach();
    }
    disposables_->Add(object);
}

RunLoopResult WinRunLoop::RunUntil(int64_t deadline) {
    {
        // Stops posted before this run do not end it.
        const thread::NKSynchronized lock(this);
        posted_.erase(std::remove(posted_.begin(), posted_.end(), kStopMessage), posted_.end());
    }
    for (;;) {
        int32_t message;
        // 0 means no message is left. Every message other than a stop drains the queue, so
        // repeated signals make later drains find it empty. A stop returns at once and leaves
        // later messages posted.
        while ((message = TakeMessage()) != 0) {
            if (message == kStopMessage) {
                return kRunLoopStopped;
            }
            RunQueued();
        }
        const int32_t waited = WaitForWork(deadline);
        if (waited != -1) {
            return static_cast<RunLoopResult>(waited);
        }
    }
}

int32_t WinRunLoop::TakeMessage() {
    const thread::NKSynchronized lock(this);
    if (posted_.empty()) {
        return 0;
    }
    const int32_t message = posted_.front();
    posted_.pop_front();
    return message;
}

int32_t WinRunLoop::WaitForWork(int64_t deadline) {
    thread::NKSynchronized lock(this);
    // Checked and waited for under one hold of the monitor, so no posting is missed.
    if (!posted_.empty()) {
        return -1;
    }
    // With no queued runnable and no disposable still active, the run ends with kRunLoopFinished
    // even without a stop.
    if (queue_->Count() == 0 && !PruneDisposables()) {
        return kRunLoopFinished;
    }
    uint32_t milliseconds = kInfinite;
    if (deadline != kNoDeadline) {
        const auto now = static_cast<int64_t>(GetTickCount());
        // A passed deadline waits 0 ms. With deadline 5000, tick 5200 gives 0 and tick 4000 gives
        // 1000.
        milliseconds = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
    }
    // When WaitFor answers false the time has run out and the run ends; otherwise RunUntil looks
    // for messages again.
    return lock.WaitFor(milliseconds) ? -1 : kRunLoopTimedOut;
}

bool WinRunLoop::PruneDisposables() {
    if (disposables_ == nullptr) {
        return false;
    }
    // Walks backwards so removing an entry does not shift the entries still to visit. Objects that
    // are not INKDisposable are removed like inactive ones.
    for (int32_t i = disposables_->Count() - 1; i >= 0; --i) {
        auto* disposable = dynamic_cast<util::INKDisposable*>(disposables_->Get(i));
        if (disposable == nullptr || !disposable->IsActive()) {
            disposables_->RemoveRange(i, 1);
        }
    }
    return disposables_->Count() > 0;
}

thread::INKRunnable* WinRunLoop::PopNext() {
    const thread::NKSynchronized lock(this);
    if (queue_->Count() == 0) {
        return nullptr;
    }
    auto* runnable = base::CastTo<thread::INKRunnable>(queue_->Get(0));
    // Retained before removal so it outlives leaving the queue; the autorelease ties it to
    // RunQueued's pool.
    Retain(runnable);
    queue_->RemoveRange(0, 1);
    return AutoRelease(runnable);
}

void WinRunLoop::RunQueued() {
    const base::AutoReleaseScope pool;
    // PopNext holds the monitor only to dequeue, so runnables run unlocked. Other threads can
    // queue more meanwhile, and this same drain picks those up.
    while (thread::INKRunnable* runnable = PopNext()) {
        try {
            runnable->Run();
        } catch (const base::INKException& exception) {
            // A failing runnable is logged, and the drain goes on with the next one.
            exception.Log(util::kLogError);
        }
    }
}

// Kept under a fixed key in the thread's local objects, which keep it alive after the local Ref
// goes. Later calls return the stored object.
WinRunLoop* CurrentRunLoop() {
    thread::Thread* thread = thread::CurrentThread();
    data::MutableMap* locals = thread->LocalObjects();
    data::INKString* key = data::MakeLiteral("nkfoundation::system::INKRunLoop");
    if (INKType* found = locals->Get(key)) {
        return base::CastTo<WinRunLoop>(found);
    }
    auto loop = Ref<WinRunLoop>::Adopt(new WinRunLoop(thread));
    locals->Put(key, loop.get());
    return loop.get();
}

} // namespace nkfoundation::system
