// What the library sets up at process start: the thread-record slot with the main thread's
// record, the main thread's run loop, the literals that progress replies use and the
// small-integer caches.
#pragma once

#include <pthread.h>

namespace nkfoundation::impl {
class NKLiteral;
}
namespace nkfoundation::system {
class WinRunLoop;
}

namespace nkfoundation::base {

struct ThreadRecord;

// "taskname" and "progress", interned at process start.
extern impl::NKLiteral* g_pTaskNameLiteral;
extern impl::NKLiteral* g_pProgressLiteral;
// The main thread's run loop, made at process start and kept for the process.
extern system::WinRunLoop* g_pMainRunLoop;

// The thread-local slot of the thread records; made once, on first use or at process start,
// whichever comes first.
pthread_key_t ThreadRecordSlot();
// The main thread's record, in static storage.
ThreadRecord* MainThreadRecord();
// Ends the parts of a record: its thread object first, then its pools.
void EndThreadRecordParts(ThreadRecord* record) noexcept;

} // namespace nkfoundation::base
