/*
 * Serves SoHeap objects and their buffers from malloc and free. A zero-byte request still gets one
 * byte, and a failed one throws std::bad_alloc instead of returning null.
 */
#include "VoObjects/SoHeap.h"

#include <cstdlib>
#include <new>

namespace VoObjects {

SoHeap::~SoHeap() = default;

void* SoHeap::operator new(std::size_t size) {
    return allocate(size);
}

void SoHeap::operator delete(void* object) noexcept {
    release(object);
}

void* SoHeap::allocate(std::size_t size) {
    void* buffer = std::malloc(size == 0 ? 1 : size);
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    return buffer;
}

void SoHeap::release(void* buffer) noexcept {
    std::free(buffer);
}

} // namespace VoObjects
