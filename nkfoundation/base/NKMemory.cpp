/*
 * Allocates library objects zero-filled from the C heap, frees them with std::free, and keeps
 * their atomic reference counts.
 */
#include "nkfoundation/base/NKMemory.h"

#include "nkfoundation/base/Raise.h"

#include <cstdlib>

namespace nkfoundation::base {

void* NKMemory::operator new(std::size_t bytes) {
    return AllocateObject(bytes);
}

void NKMemory::operator delete(void* block) noexcept {
    std::free(block);
}

void NKMemory::RetainObject(const NKMemory* object) {
    if (object == nullptr || object->IsImmortal()) {
        return;
    }
    object->count_.fetch_add(1, std::memory_order_relaxed);
}

void NKMemory::ReleaseObject(const NKMemory* object) {
    if (object == nullptr || object->IsImmortal()) {
        return;
    }
    // fetch_sub answers the old value, so subtracting 1 gives the new count. acq_rel makes other
    // owners' earlier writes visible before the delete.
    if (object->count_.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0) {
        delete object;
    }
}

void* AllocateObject(std::size_t bytes, std::size_t payload) {
    // This check keeps bytes + payload from wrapping past SIZE_MAX.
    if (payload > SIZE_MAX - bytes) {
        RaiseOutOfMemory();
    }
    const std::size_t total = bytes + payload;
    // At least one byte is requested, so a null result can only mean failure.
    void* block = std::calloc(total == 0 ? 1 : total, 1);
    if (block == nullptr) {
        RaiseOutOfMemory();
    }
    return block;
}

} // namespace nkfoundation::base
