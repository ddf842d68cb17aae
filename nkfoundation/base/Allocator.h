// Allocators: process-wide immortal sources of raw memory, and scratch memory that lives
// until the current autorelease pool drains.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstddef>

namespace nkfoundation::base {

class INKAllocator : public INKType {
public:
    virtual void* Allocate(std::size_t bytes) = 0;
    virtual void Free(void* block) = 0;
    virtual void* Reallocate(void* block, std::size_t bytes) = 0;
};

// The C heap, zero-filled; 0 bytes may answer null without raising.
class Malloc final : public INKAllocator {
public:
    void* Allocate(std::size_t bytes) override;
    void Free(void* block) override;
    // 0 bytes frees a block and answers null.
    void* Reallocate(void* block, std::size_t bytes) override;
};

// Whole pages reserved for one block each (at least 1 byte); they cannot be reallocated.
class WinVMAlloc final : public INKAllocator {
public:
    void* Allocate(std::size_t bytes) override;
    void Free(void* block) override;
    // Raises NKUnsupportedOperation.
    void* Reallocate(void* block, std::size_t bytes) override;
};

Malloc* MallocAllocator();
WinVMAlloc* WinVMAllocator();

// bytes from allocator, given back to it when the current autorelease pool drains. A null
// allocator raises NKNullPtr.
void* AllocateTemporary(std::size_t bytes, INKAllocator* allocator);

} // namespace nkfoundation::base
