// DataWrapper: byte data owned through an allocator, given back to it when the wrapper goes.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Data.h"

#include <cstdint>

namespace nkfoundation::base {
class INKAllocator;
}

namespace nkfoundation::data {

class DataWrapper final : public INKData {
public:
    // Takes over bytes; the allocator is retained.
    DataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator);
    // Frees the bytes with the allocator and releases it.
    ~DataWrapper() override;

    const uint8_t* Bytes() const override { return static_cast<const uint8_t*>(bytes_); }
    int32_t Length() const override { return length_; }

private:
    base::INKAllocator* allocator_;
    int32_t length_;
    void* bytes_;
};

// A null allocator raises NKNullPtr; so does a null block with a length, and a negative length
// raises NKIllegalArgument "length < 0".
Ref<DataWrapper> CreateDataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator);
DataWrapper* MakeDataWrapper(void* bytes, int32_t length, base::INKAllocator* allocator);

} // namespace nkfoundation::data
