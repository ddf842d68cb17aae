// Reference-counted memory: the count word every library object starts with, and how such
// objects are allocated, made immortal and given back to the run-time library's heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace nkfoundation::base {

// Root of every reference-counted object. A count of 1 or more is the number of owning
// references; a count with its top bit set marks an immortal object that retain, release and
// autorelease leave untouched. Heap objects live in blocks from the C heap, so a block grown
// with realloc (a string builder's) can become an object in place.
class NKMemory {
public:
    static constexpr uint32_t kImmortalCount = 0x80000000u;

    NKMemory(const NKMemory&) = delete;
    NKMemory& operator=(const NKMemory&) = delete;
    virtual ~NKMemory() = default;

    static void* operator new(std::size_t bytes);
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void*, void*) noexcept {}

    bool IsImmortal() const {
        return (static_cast<uint32_t>(count_.load(std::memory_order_relaxed)) & kImmortalCount) !=
               0;
    }
    // The raw count, for tests and diagnostics.
    int32_t ReferenceCount() const { return count_.load(std::memory_order_relaxed); }

    // Raise the count of a mortal object; null and immortal objects are left alone.
    static void RetainObject(const NKMemory* object);
    // Lower the count of a mortal object and destroy it at 0.
    static void ReleaseObject(const NKMemory* object);

    // Builds an object in existing storage and marks it immortal before anyone sees it.
    template <class T, class... Args>
    static T* ConstructImmortal(void* storage, Args&&... args) {
        T* object = new (storage) T(std::forward<Args>(args)...);
        static_cast<NKMemory*>(object)->count_.store(static_cast<int32_t>(kImmortalCount),
                                                     std::memory_order_relaxed);
        return object;
    }

protected:
    NKMemory() = default;

private:
    mutable std::atomic<int32_t> count_{1};
};

// Zero-filled memory from the C heap for an object of bytes followed by payload bytes held
// inline; the sum is checked for overflow and a failure raises NKOutOfMemory.
void* AllocateObject(std::size_t bytes, std::size_t payload = 0);

// A process-wide immortal object in static storage that is never destroyed, so it stays usable
// from other objects' destructors and at-exit handlers. Declare it as a function-local static
// to get thread-safe creation on first use.
template <class T>
class Immortal {
public:
    template <class... Args>
    explicit Immortal(Args&&... args)
        : object_(NKMemory::ConstructImmortal<T>(&storage_, std::forward<Args>(args)...)) {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
    T* object_;
};

} // namespace nkfoundation::base
