#include "nkfoundation/thread/Monitor.h"

#include "nkfoundation/base/Fatal.h"
#include "nkfoundation/base/SpinLock.h"
#include "nkfoundation/system/TimeConversions.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nkfoundation::thread {

// A recursive lock with wait and notify-all, built on one mutex and two condition variables.
class MonitorRecord {
public:
    MonitorRecord* next = nullptr;
    const INKType* object = nullptr; // the object it is bound to, or none
    int32_t bindings = 0;            // threads that hold it, wait on it or are about to

    void Enter() {
        std::unique_lock<std::mutex> lock(mutex_);
        const pthread_t self = pthread_self();
        if (recursion_ > 0 && pthread_equal(owner_, self)) {
            ++recursion_;
            return;
        }
        Acquire(lock, self, 1);
    }

    void Exit() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--recursion_ == 0) {
            released_.notify_one();
        }
    }

    // Answers false when the time ran out.
    bool WaitSignal(uint32_t milliseconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int32_t depth = recursion_;
        const uint64_t generation = generation_;
        // The monitor is free while this thread waits, however deeply it was entered.
        recursion_ = 0;
        released_.notify_one();
        ++waiters_;
        const auto signalled = [&] { return generation_ != generation; };
        bool woken = true;
        if (milliseconds == system::kInfinite) {
            notified_.wait(lock, signalled);
        } else {
            woken = notified_.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled);
        }
        --waiters_;
        Acquire(lock, pthread_self(), depth);
        return woken;
    }

    void NotifyAll() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (waiters_ > 0) {
            ++generation_;
            notified_.notify_all();
        }
    }

private:
    void Acquire(std::unique_lock<std::mutex>& lock, pthread_t self, int32_t depth) {
        released_.wait(lock, [&] { return recursion_ == 0; });
        owner_ = self;
        recursion_ = depth;
    }

    std::mutex mutex_;
    std::condition_variable released_; // the monitor became free
    std::condition_variable notified_; // NotifyAll was called
    pthread_t owner_{};
    int32_t recursion_ = 0; // how deeply the owner has entered; 0 when free
    int32_t waiters_ = 0;
    uint64_t generation_ = 0; // raised by every NotifyAll that finds waiters
};

namespace {

constexpr int kPreallocatedRecords = 5;

base::SpinLock g_tMonitorLock;
MonitorRecord* g_pMonitorRecords = nullptr;

MonitorRecord* NewRecord(MonitorRecord* next) {
    auto* record = new MonitorRecord();
    record->next = next;
    return record;
}

// Called under the spin lock. Records are never destroyed, not even at process exit: a thread
// still ending then may be leaving a record that its Exit has just unbound.
void PreallocateMonitorRecords() {
    for (int i = 0; i < kPreallocatedRecords; ++i) {
        g_pMonitorRecords = NewRecord(g_pMonitorRecords);
    }
}

MonitorRecord* AcquireMonitorRecord(const INKType* object) {
    const base::SpinLock::Guard guard(g_tMonitorLock);
    if (g_pMonitorRecords == nullptr) {
        PreallocateMonitorRecords();
    }
    MonitorRecord* chosen = nullptr;
    MonitorRecord* unbound = nullptr;
    for (MonitorRecord* record = g_pMonitorRecords; record != nullptr; record = record->next) {
        if (record->object == object) {
            chosen = record;
            break;
        }
        if (unbound == nullptr && record->object == nullptr) {
            unbound = record;
        }
    }
    if (chosen == nullptr) {
        chosen = unbound != nullptr ? unbound : (g_pMonitorRecords = NewRecord(g_pMonitorRecords));
        chosen->object = object;
    }
    ++chosen->bindings;
    return chosen;
}

template <class F>
auto RunOrDie(const char* where, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& exception) {
        base::FatalError(where, exception);
    } catch (...) {
        base::FatalError(where);
    }
}

} // namespace

MonitorRecord* INKMonitor::Enter(const INKType* object) {
    if (object == nullptr) {
        return nullptr;
    }
    return RunOrDie("nkfoundation::thread::INKMonitor::Enter", [object] {
        MonitorRecord* record = AcquireMonitorRecord(object);
        record->Enter();
        return record;
    });
}

void INKMonitor::Exit(MonitorRecord* record) {
    if (record == nullptr) {
        return;
    }
    {
        const base::SpinLock::Guard guard(g_tMonitorLock);
        if (--record->bindings == 0) {
            record->object = nullptr;
        }
    }
    RunOrDie("nkfoundation::thread::INKMonitor::Exit", [record] { record->Exit(); });
}

void NKSynchronized::Wait(MonitorRecord* record) {
    WaitFor(record, system::kInfinite);
}

bool NKSynchronized::WaitFor(MonitorRecord* record, uint32_t milliseconds) {
    if (record == nullptr) {
        return false;
    }
    return RunOrDie("nkfoundation::thread::NKSynchronized::Wait",
                    [&] { return record->WaitSignal(milliseconds); });
}

void NKSynchronized::NotifyAll(MonitorRecord* record) {
    if (record == nullptr) {
        return;
    }
    RunOrDie("nkfoundation::thread::NKSynchronized::NotifyAll", [record] { record->NotifyAll(); });
}

MonitorPoolCounts CountMonitorRecords() {
    const base::SpinLock::Guard guard(g_tMonitorLock);
    MonitorPoolCounts counts{0, 0};
    for (const MonitorRecord* record = g_pMonitorRecords; record != nullptr;
         record = record->next) {
        ++counts.records;
        counts.bound += record->object != nullptr ? 1 : 0;
    }
    return counts;
}

} // namespace nkfoundation::thread
