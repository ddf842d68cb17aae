#include "VoObjects/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace VoObjects {

// The OS thread and the signals shared with it, guarded by one mutex. The wake signal behaves
// as an auto-reset event: it is kept until one sleep consumes it. The done signal is the end of
// the body itself, so nothing but that end can release a join.
class ThreadData : public SoHeap {
public:
    pthread_t handle{};
    bool created = false;

    std::mutex mutex;
    std::condition_variable changed;
    uint32_t osThreadId = 0;
    bool startRequested = false;
    bool abandoned = false; // deleted before it was started
    bool wakeSignalled = false;
    bool bodyEnded = false;
};

Thread::Thread() : data_(new ThreadData) {
    if (::pthread_create(&data_->handle, nullptr, &Thread::threadEntry, this) != 0) {
        status_ = kNotCreated;
        return;
    }
    data_->created = true;
    std::unique_lock<std::mutex> guard(data_->mutex);
    data_->changed.wait(guard, [this] { return data_->osThreadId != 0; });
    threadId_ = data_->osThreadId;
}

Thread::~Thread() {
    {
        ObjectLock guard(*this);
        if (data_->created) {
            bool reapable = false;
            {
                std::lock_guard<std::mutex> signals(data_->mutex);
                if (!data_->startRequested) {
                    data_->abandoned = true;
                    data_->changed.notify_all();
                }
                reapable = data_->abandoned || data_->bodyEnded;
            }
            // An ended (or never started) thread is reaped so nothing of it outlives the
            // object; one still running is the owner's fault and is let go.
            if (reapable) {
                ::pthread_join(data_->handle, nullptr);
            } else {
                ::pthread_detach(data_->handle);
            }
        }
        delete data_;
    }
}

void* Thread::threadEntry(void* argument) {
    auto* thread = static_cast<Thread*>(argument);
    ThreadData* data = thread->data_;
    {
        std::unique_lock<std::mutex> guard(data->mutex);
        data->osThreadId = static_cast<uint32_t>(::gettid());
        data->changed.notify_all();
        data->changed.wait(guard, [data] { return data->startRequested || data->abandoned; });
        if (data->abandoned) {
            return nullptr;
        }
    }
    thread->runBody();
    return nullptr;
}

void Thread::runBody() {
    running_ = true;
    try {
        onStart();
        run();
    } catch (const std::bad_alloc&) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(FE_DFL_ENV);
        status_ = kOutOfMemory;
    } catch (...) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetenv(FE_DFL_ENV);
        status_ = kOtherException;
    }
    running_ = false;
    onEnd();
    std::lock_guard<std::mutex> guard(data_->mutex);
    data_->bodyEnded = true;
    data_->changed.notify_all();
    // Nothing of this object is touched after the lock is released.
}

bool Thread::join() {
    if (!data_->created) {
        return false;
    }
    bool ended = false;
    {
        std::unique_lock<std::mutex> guard(data_->mutex);
        ended = data_->changed.wait_for(guard, std::chrono::milliseconds(kJoinTimeoutMs),
                                        [this] { return data_->bodyEnded; });
    }
    ::sched_yield();
    return ended;
}

void Thread::onStart() {}

void Thread::onEnd() {}

void Thread::sleep(uint32_t milliseconds) {
    {
        std::unique_lock<std::mutex> guard(data_->mutex);
        data_->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                [this] { return data_->wakeSignalled; });
        data_->wakeSignalled = false;
    }
    ::sched_yield();
}

bool Thread::wake() {
    std::lock_guard<std::mutex> guard(data_->mutex);
    data_->wakeSignalled = true;
    data_->changed.notify_all();
    return true;
}

void Thread::start() {
    if (status_ != kReady || !data_->created) {
        return;
    }
    std::lock_guard<std::mutex> guard(data_->mutex);
    data_->startRequested = true;
    data_->changed.notify_all();
}

void Thread::finish() {
    running_ = false;
    onEnd();
}

} // namespace VoObjects
