/*
 * Hands out calloc blocks behind a size header so that Reallocate can zero exactly the bytes a
 * block gains. Callers only ever see the address just past the header. The max_align_t alignment
 * of the header keeps that address suitably aligned for any type.
 */
#include "nkfoundation/win32/LocalAllocator.h"

#include "nkfoundation/base/Raise.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nkfoundation::win32 {
namespace {

// Every block starts with a header holding its size, so growth knows which bytes are new.
struct alignas(std::max_align_t) Header {
    std::size_t bytes;
};

Header* HeaderOf(void* block) {
    return static_cast<Header*>(block) - 1;
}

} // namespace

void* LocalAllocator::Allocate(std::size_t bytes) {
    // This guard keeps the header added to the size from wrapping around.
    if (bytes > SIZE_MAX - sizeof(Header)) {
        base::RaiseOutOfMemory();
    }
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + bytes));
    if (header == nullptr) {
        base::RaiseOutOfMemory();
    }
    header->bytes = bytes;
    return header + 1;
}

void LocalAllocator::Free(void* block) {
    if (block != nullptr) {
        std::free(HeaderOf(block));
    }
}

void* LocalAllocator::Reallocate(void* block, std::size_t bytes) {
    if (block == nullptr) {
        return Allocate(bytes);
    }
    if (bytes > SIZE_MAX - sizeof(Header)) {
        base::RaiseOutOfMemory();
    }
    // The old size is read before realloc, which may move or free the old block.
    const std::size_t old = HeaderOf(block)->bytes;
    auto* header = static_cast<Header*>(std::realloc(HeaderOf(block), sizeof(Header) + bytes));
    if (header == nullptr) {
        base::RaiseOutOfMemory();
    }
    // Growing from 16 to 40 bytes zeroes bytes 16-39; shrinking clears nothing.
    if (bytes > old) {
        std::memset(reinterpret_cast<char*>(header + 1) + old, 0, bytes - old);
    }
    header->bytes = bytes;
    return header + 1;
}

LocalAllocator* LocalAllocatorInstance() {
    static const base::Immortal<LocalAllocator> instance;
    return instance.get();
}

} // namespace nkfoundation::win32
