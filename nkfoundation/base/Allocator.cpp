/*
 * Implements the two process-wide allocators and temporary allocation. Malloc uses the C heap:
 * blocks come zero-filled from calloc, and a failed non-empty request raises out of memory.
 * WinVMAlloc gives each block its own anonymous mapping, rounded up to whole pages, behind a
 * header page that stores the mapping's total size so Free can unmap it from the block pointer
 * alone. AllocateTemporary takes a block from any allocator and wraps it so the block goes back to
 * that allocator later; if the wrapping throws, the block is freed at once.
 */
#include "nkfoundation/base/Allocator.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/DataWrapper.h"
#include "nkfoundation/system/PosixError.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace nkfoundation::base {

void* Malloc::Allocate(std::size_t bytes) {
    void* block = std::calloc(bytes, 1);
    // For 0 bytes, calloc may answer null without failing, so null counts as out of memory only
    // for a non-empty request.
    if (block == nullptr && bytes > 0) {
        RaiseOutOfMemory();
    }
    return block;
}

void Malloc::Free(void* block) {
    std::free(block);
}

void* Malloc::Reallocate(void* block, std::size_t bytes) {
    // A live block asked to shrink to 0 bytes is freed here and null is answered, so the outcome
    // does not depend on how the C library's realloc treats a size of 0.
    if (block != nullptr && bytes == 0) {
        std::free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, bytes);
    // When realloc fails, the old block is still allocated and still belongs to the caller as the
    // exception propagates.
    if (grown == nullptr) {
        RaiseOutOfMemory();
    }
    return grown;
}

namespace {

// Each mapping starts with one page that records its size, so the block handed out stays
// page-aligned and can be unmapped without being told its size.
std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void* WinVMAlloc::Allocate(std::size_t bytes) {
    // A request for 0 bytes still gets one data page.
    const std::size_t wanted = bytes == 0 ? 1 : bytes;
    const std::size_t page = PageSize();
    // Rounding up can add up to page - 1 bytes and the header adds one more page, so this leaves
    // room for both without wrapping around.
    if (wanted > SIZE_MAX - 2 * page) {
        system::RaisePosixError(ENOMEM, "VirtualAlloc(size = %x) failed",
                                static_cast<uint32_t>(bytes));
    }
    // Example with 4096-byte pages and 5000 bytes: the data rounds up to 8192, the header page
    // makes the total 12288, and the block starts 4096 bytes into the mapping.
    const std::size_t total = (wanted + page - 1) / page * page + page;
    void* mapping =
        mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        system::RaisePosixError(errno, "VirtualAlloc(size = %x) failed",
                                static_cast<uint32_t>(bytes));
    }
    *static_cast<std::size_t*>(mapping) = total;
    return static_cast<char*>(mapping) + page;
}

void WinVMAlloc::Free(void* block) {
    if (block == nullptr) {
        return;
    }
    // The block must have come from Allocate: the header page just before it holds the mapping's
    // total size, which munmap needs.
    void* mapping = static_cast<char*>(block) - PageSize();
    if (munmap(mapping, *static_cast<std::size_t*>(mapping)) != 0) {
        system::RaisePosixError(errno, "VirtualFree() failed");
    }
}

void* WinVMAlloc::Reallocate(void*, std::size_t) {
    RaiseUnsupportedOperation("nkfoundation::base::WinVMAlloc::Reallocate");
}

Malloc* MallocAllocator() {
    // The allocator is built once, on the first call, and each later call answers the same object.
    static const Immortal<Malloc> instance;
    return instance.get();
}

WinVMAlloc* WinVMAllocator() {
    static const Immortal<WinVMAlloc> instance;
    return instance.get();
}

void* AllocateTemporary(std::size_t bytes, INKAllocator* allocator) {
    CheckNotNull(allocator);
    // The wrapper's length is 32-bit.
    if (bytes > INT32_MAX) {
        RaiseOutOfMemory();
    }
    void* block = allocator->Allocate(bytes);
    try {
        data::MakeDataWrapper(block, static_cast<int32_t>(bytes), allocator);
    } catch (...) {
        allocator->Free(block);
        throw;
    }
    return block;
}

} // namespace nkfoundation::base
