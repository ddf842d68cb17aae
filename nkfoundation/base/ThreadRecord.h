// The thread record: per thread, its current autorelease pool and its thread object, kept in
// one thread-local slot. The main thread's record lives in static storage.
#pragma once

#include "nkfoundation/thread/TLS.h"

namespace nkfoundation::base {

struct ThreadRecord {
    thread::TLS::Base* pool = nullptr;         // the current (innermost) autorelease pool
    thread::TLS::Base* threadObject = nullptr; // the thread object, or none
    // The memory of the last nested pool that ended on the thread, kept for the next one (a
    // pool is pushed and popped for every request); freed with the record.
    void* keptPoolMemory = nullptr;
};

// The calling thread's record, created zero-filled on first use.
ThreadRecord* CurrentThreadRecord();
// Whether the calling thread's record is the main thread's.
bool IsMainThread();
// Ends the calling thread's record: its thread object and then its pools are told the thread
// exits, and the record is freed. Nothing happens on the main thread, whose record is ended
// at process exit. Threads the library did not start run this when they end, too.
void ReleaseThreadRecord();

} // namespace nkfoundation::base
