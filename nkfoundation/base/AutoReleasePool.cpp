/*
 * Keeps each thread's stack of autorelease pools in its thread record. The record's pool field
 * names the current top pool, and each pool links to its parent. Added objects go into a chain of
 * fixed-size blocks: the first block is embedded in the pool and later ones are malloc'd. Draining
 * releases the objects newest block first and frees the extra blocks. Popping a nested pool
 * deletes it and parks its memory in the record for the next push. The bottom pool is only drained
 * and marked idle, and the next push reactivates it.
 */
#include "nkfoundation/base/AutoReleasePool.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Fatal.h"
#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Raise.h"
#include "nkfoundation/base/StaticInit.h"
#include "nkfoundation/base/ThreadRecord.h"
#include "nkfoundation/util/Log.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace nkfoundation::base {
namespace {

AutoReleasePool* CurrentPool(ThreadRecord* record) {
    return static_cast<AutoReleasePool*>(record->pool);
}

} // namespace

AutoReleasePool::~AutoReleasePool() {
    Drain();
    // Drain has already deleted every pool above this one, so making the parent current leaves no
    // dangling pool on the stack.
    CurrentThreadRecord()->pool = parent_;
}

void AutoReleasePool::Pop() {
    if (parent_ != nullptr) {
        // This runs the destructor and then the class's operator delete, which may park the memory
        // for reuse.
        delete this;
        return;
    }
    Drain();
    active_ = false;
}

void AutoReleasePool::operator delete(void* memory) noexcept {
    // A pool ends on its own thread, whose record exists until its pools have ended.
    auto* record = static_cast<ThreadRecord*>(pthread_getspecific(ThreadRecordSlot()));
    // A thread keeps at most one parked piece of pool memory, and any further one goes back to
    // free. Both pieces came from malloc in PushAutoReleasePool.
    if (record != nullptr && record->keptPoolMemory == nullptr) {
        record->keptPoolMemory = memory;
        return;
    }
    std::free(memory);
}

void AutoReleasePool::OnThreadExit() {
    delete this;
}

void AutoReleasePool::Add(const NKMemory* object) {
    // A null newest_ means the pool is draining. An object autoreleased by a release in progress
    // is released at once instead of being stored in blocks that are being walked.
    if (newest_ == nullptr) {
        NKMemory::ReleaseObject(object);
        return;
    }
    // Example: the 128th object finds count_ at 127, so it starts a new malloc'd block at index 0,
    // and count_ becomes 1.
    if (count_ == kObjectsPerBlock) {
        void* memory = std::malloc(sizeof(Block));
        if (memory == nullptr) {
            RaiseOutOfMemory();
        }
        auto* block = new (memory) Block;
        block->next = newest_;
        newest_ = block;
        count_ = 0;
    }
    newest_->objects[count_++] = object;
}

void AutoReleasePool::Drain() {
    // Clearing newest_ first sends any object added during the releases below straight to release.
    Block* block = std::exchange(newest_, nullptr);
    // Only the newest block can be partly filled. Every older block is full, which is why filled
    // is set to kObjectsPerBlock after the first pass.
    std::size_t filled = count_;
    ThreadRecord* record = CurrentThreadRecord();
    // Pools pushed above this one and never popped go first.
    while (record->pool != nullptr && CurrentPool(record) != this) {
        // Each deleted pool's destructor makes its parent current, so this loop walks down toward
        // this pool.
        delete CurrentPool(record);
    }
    while (block != nullptr) {
        for (std::size_t i = 0; i < filled; ++i) {
            NKMemory::ReleaseObject(block->objects[i]);
        }
        Block* older = block->next;
        // The first block is part of the pool itself, so it is kept for reuse, not freed.
        if (block != &first_) {
            std::free(block);
        }
        block = older;
        filled = kObjectsPerBlock;
    }
    first_.next = nullptr;
    count_ = 0;
    newest_ = &first_;
}

INKAutoReleasePool* PushAutoReleasePool() {
    ThreadRecord* record = CurrentThreadRecord();
    AutoReleasePool* current = CurrentPool(record);
    // The idle bottom pool is reused, so a thread gets no new pool for each push.
    if (current != nullptr && !current->IsActive()) {
        current->SetActive(true);
        return current;
    }
    void* memory = std::exchange(record->keptPoolMemory, nullptr);
    if (memory == nullptr) {
        memory = std::malloc(sizeof(AutoReleasePool));
    }
    if (memory == nullptr) {
        RaiseOutOfMemory();
    }
    // With no current pool, current is null and the new pool becomes the thread's bottom pool.
    auto* pool = new (memory) AutoReleasePool(current);
    pool->SetActive(true);
    record->pool = pool;
    return pool;
}

} // namespace nkfoundation::base

namespace nkfoundation {

void AutoReleaseObject(const INKType* object) {
    // Immortal objects are never released, so a pool has no reason to hold them.
    if (object == nullptr || object->IsImmortal()) {
        return;
    }
    static constexpr char kWhere[] = "nkfoundation::INKType::AutoRelease";
    try {
        base::ThreadRecord* record = base::CurrentThreadRecord();
        if (record->pool != nullptr) {
            static_cast<base::AutoReleasePool*>(record->pool)->Add(object);
        } else {
            // With no pool in place, the reference is never released. The event is only logged.
            util::LogError("*** INKAutoReleasePool: Object %p of class %& autoreleased with no "
                           "pool in place - just leaking",
                           object, object);
        }
    } catch (const base::INKException& exception) {
        // No exception may leave an autorelease. A failed record lookup, or an out-of-memory error
        // while adding a block, ends the process.
        base::FatalError(kWhere, exception);
    } catch (const std::exception& exception) {
        base::FatalError(kWhere, exception);
    } catch (...) {
        base::FatalError(kWhere);
    }
}

} // namespace nkfoundation
