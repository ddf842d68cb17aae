// Autorelease pools: per thread, a stack of pools that take over references the caller need
// not release; a pool releases them when it is popped.
#pragma once

#include "nkfoundation/base/NKMemory.h"
#include "nkfoundation/thread/TLS.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation {

class INKAutoReleasePool {
public:
    virtual ~INKAutoReleasePool() = default;
    // Ends the pool; its owner calls it on the pool that the push answered.
    virtual void Pop() = 0;
};

} // namespace nkfoundation

namespace nkfoundation::base {

class AutoReleasePool final : public INKAutoReleasePool, public thread::TLS::Base {
public:
    // A block holds a link to the next older block and this many objects.
    static constexpr std::size_t kObjectsPerBlock = 127;

    explicit AutoReleasePool(AutoReleasePool* parent) : parent_(parent) {}
    AutoReleasePool(const AutoReleasePool&) = delete;
    AutoReleasePool& operator=(const AutoReleasePool&) = delete;
    // Drains the pool and makes its parent (or nothing) the thread's current pool.
    ~AutoReleasePool() override;

    // A pool with a parent is destroyed; a thread's bottom pool is drained and stays current,
    // idle until the next push reuses it.
    void Pop() override;
    // Destroys the pool.
    void OnThreadExit() override;

    // The memory of a nested pool goes back to its thread's record for the next push, or to
    // the C heap when the record keeps one already.
    static void operator delete(void* memory) noexcept;

    // Takes over one reference; while the pool drains, the object is released at once.
    void Add(const NKMemory* object);

    bool IsActive() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    AutoReleasePool* Parent() const { return parent_; }

private:
    struct Block {
        Block* next = nullptr; // the next older block
        // Only the first count_ (or, in older blocks, all) are set; left unset when a pool is
        // made, since a pool is made for every request and most hold a few objects.
        const NKMemory* objects[kObjectsPerBlock];
    };

    void Drain();

    uint16_t count_ = 0; // objects in the newest block
    bool active_ = false;
    Block* newest_ = &first_; // null while draining
    AutoReleasePool* parent_;
    Block first_;
};

// Makes a pool the calling thread's current pool and answers it: the idle bottom pool when
// there is one, else a new pool above the current one.
INKAutoReleasePool* PushAutoReleasePool();

// Pushes a pool for the scope it lives in.
class AutoReleaseScope {
public:
    AutoReleaseScope() : pool_(PushAutoReleasePool()) {}
    ~AutoReleaseScope() { pool_->Pop(); }
    AutoReleaseScope(const AutoReleaseScope&) = delete;
    AutoReleaseScope& operator=(const AutoReleaseScope&) = delete;

private:
    INKAutoReleasePool* pool_;
};

} // namespace nkfoundation::base
