// DataWrapper: bytes owned through an allocator, given back to it when the wrapper goes.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <cstddef>

namespace nkfoundation::base {
class INKAllocator;
}

namespace nkfoundation::data {

class DataWrapper final : public INKType {
public:
    // Takes over bytes; the allocator is retained.
    DataWrapper(void* bytes, std::size_t length, base::INKAllocator* allocator);
    ~DataWrapper() override;

    const void* Bytes() const { return bytes_; }
    std::size_t Length() const { return length_; }

private:
    base::INKAllocator* allocator_;
    std::size_t length_;
    void* bytes_;
};

// A null allocator raises NKNullPtr; a null block with a length raises NKNullPtr.
Ref<DataWrapper> CreateDataWrapper(void* bytes, std::size_t length, base::INKAllocator* allocator);
DataWrapper* MakeDataWrapper(void* bytes, std::size_t length, base::INKAllocator* allocator);

} // namespace nkfoundation::data
