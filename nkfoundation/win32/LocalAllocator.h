// LocalAllocator: zero-filled fixed blocks that stay zero-filled when they grow.
#pragma once

#include "nkfoundation/base/Allocator.h"

namespace nkfoundation::win32 {

class LocalAllocator final : public base::INKAllocator {
public:
    void* Allocate(std::size_t bytes) override;
    void Free(void* block) override;
    // The bytes a block gains are zero-filled; a null block is allocated.
    void* Reallocate(void* block, std::size_t bytes) override;
};

LocalAllocator* LocalAllocatorInstance();

} // namespace nkfoundation::win32
