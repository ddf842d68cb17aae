/*
 * Wraps a caller's byte block together with the allocator that owns it. The constructor retains
 * the allocator, and the destructor gives the block back to that same allocator.
 */
#include "nkfoundation/data/DataWrapper.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/Checks.h"

namespace nkfoundation::data {

DataWrapper::DataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator)
    : allocator_(Retain(allocator)), length_(length), bytes_(bytes) {}

DataWrapper::~DataWrapper() {
    // The block is freed before the release, while the wrapper still holds its reference to the
    // allocator.
    allocator_->Free(bytes_);
    Release(allocator_);
}

Ref<DataWrapper> CreateDataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator) {
    base::CheckBuffer(length, bytes);
    base::CheckNotNull(allocator);
    return Ref<DataWrapper>::Adopt(new DataWrapper(bytes, length, allocator));
}

DataWrapper* MakeDataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator) {
    return AutoRelease(CreateDataWrapper(bytes, length, allocator));
}

} // namespace nkfoundation::data
