// Monitors: every library object can be locked as a recursive monitor with wait and
// notify-all. The lock lives in a record from a small process-wide pool, bound to the object
// only while some thread holds it, waits on it or is about to.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstdint>

namespace nkfoundation::thread {

class MonitorRecord;

class INKMonitor {
public:
    // Binds a record to object and enters it (recursively for the same thread); null objects
    // answer null and lock nothing. Failures end the process.
    static MonitorRecord* Enter(const INKType* object);
    // Leaves a record that Enter answered; null does nothing.
    static void Exit(MonitorRecord* record);
};

// Holds an object's monitor for its scope, also when the scope is left by an exception.
class NKSynchronized {
public:
    explicit NKSynchronized(const INKType* object) : record_(INKMonitor::Enter(object)) {}
    ~NKSynchronized() { INKMonitor::Exit(record_); }
    NKSynchronized(const NKSynchronized&) = delete;
    NKSynchronized& operator=(const NKSynchronized&) = delete;

    // Frees the monitor (however deeply it is held) until NotifyAll wakes this thread, then
    // holds it again as deeply as before. Failures end the process.
    void Wait() { Wait(record_); }
    // The same for at most milliseconds (kInfinite: no limit); false when the time ran out.
    bool WaitFor(uint32_t milliseconds) { return WaitFor(record_, milliseconds); }
    // Wakes every thread waiting on the monitor at this moment.
    void NotifyAll() { NotifyAll(record_); }

    // The same on a record that the calling thread holds; null records do nothing.
    static void Wait(MonitorRecord* record);
    static bool WaitFor(MonitorRecord* record, uint32_t milliseconds);
    static void NotifyAll(MonitorRecord* record);

private:
    MonitorRecord* record_;
};

// The pool's state, for tests and diagnostics.
struct MonitorPoolCounts {
    int32_t records;
    int32_t bound;
};
MonitorPoolCounts CountMonitorRecords();

} // namespace nkfoundation::thread
