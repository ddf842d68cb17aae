/*
 * Finds, creates and ends the per-thread records kept in the slot from ThreadRecordSlot. A thread
 * without a record gets a zero-filled one from calloc on first use. The main thread's record is
 * static, so it is never freed here and is ended only at process exit.
 */
#include "nkfoundation/base/ThreadRecord.h"

#include "nkfoundation/base/Raise.h"
#include "nkfoundation/base/StaticInit.h"

#include <cstdlib>
#include <utility>

namespace nkfoundation::base {

ThreadRecord* CurrentThreadRecord() {
    const pthread_key_t slot = ThreadRecordSlot();
    auto* record = static_cast<ThreadRecord*>(pthread_getspecific(slot));
    if (record == nullptr) {
        record = static_cast<ThreadRecord*>(std::calloc(1, sizeof(ThreadRecord)));
        // If the slot cannot be set, the block is freed before raising; std::free also accepts
        // null.
        if (record == nullptr || pthread_setspecific(slot, record) != 0) {
            std::free(record);
            RaiseOutOfMemory();
        }
    }
    return record;
}

bool IsMainThread() {
    // A thread that has no record yet reads null here, so it counts as not main.
    return pthread_getspecific(ThreadRecordSlot()) == MainThreadRecord();
}

void EndThreadRecordParts(ThreadRecord* record) noexcept {
    if (record->threadObject != nullptr) {
        record->threadObject->OnThreadExit();
        record->threadObject = nullptr;
    }
    // Ending a pool makes its parent current, so every pool of the thread is drained, the
    // ones pushed below the current one and never popped included.
    while (record->pool != nullptr) {
        record->pool->OnThreadExit();
    }
    std::free(std::exchange(record->keptPoolMemory, nullptr));
}

void ReleaseThreadRecord() {
    const pthread_key_t slot = ThreadRecordSlot();
    auto* record = static_cast<ThreadRecord*>(pthread_getspecific(slot));
    // The main record stays in the slot, so the at-exit handler still finds it.
    if (record == MainThreadRecord()) {
        return;
    }
    if (record != nullptr) {
        EndThreadRecordParts(record);
        std::free(record);
    }
    // Clearing the slot stops it pointing at freed memory, so a later call on this thread makes a
    // fresh record.
    pthread_setspecific(slot, nullptr);
}

} // namespace nkfoundation::base
