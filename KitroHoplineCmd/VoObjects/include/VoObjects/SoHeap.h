// Root class of the script-core objects: a virtual destructor and allocation from the C heap.
#pragma once

#include <cstddef>

namespace VoObjects {

// Every object of the script-core layer is allocated with malloc and freed with free, the heap
// that also holds the buffers the objects own. Exhaustion raises std::bad_alloc.
class SoHeap {
public:
    SoHeap() = default;
    SoHeap(const SoHeap&) = default;
    SoHeap& operator=(const SoHeap&) = default;
    virtual ~SoHeap();

    static void* operator new(std::size_t size);
    static void operator delete(void* object) noexcept;

    // Allocates a buffer from the same heap; raises std::bad_alloc when it is exhausted.
    static void* allocate(std::size_t size);
    static void release(void* buffer) noexcept;
};

} // namespace VoObjects
