// Byte data: the INKData interface and Data, whose bytes live in the same heap block as its
// header, so bytes read into such a block become an object without a copy.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

class INKData : public INKCloning {
public:
    // Another INKData with the same bytes.
    bool Equals(const INKType* other) const override;
    // The ELF hash of the first 16 bytes.
    uint32_t Hash() const override;
    // The default description, then " { length = n, bytes = 0x...}" with the bytes in
    // lower-case hexadecimal (long data shortened to its first 16 and last 8 bytes).
    void Describe(INKStringAppender& appender) const override;
    // Immutable: answers itself retained.
    INKData* CopyOwned() const override;

    virtual const uint8_t* Bytes() const = 0;
    virtual int32_t Length() const = 0;
};

class Data final : public INKData {
public:
    // Bytes of the header in front of the data in a block.
    static const std::size_t kHeaderBytes;

    const uint8_t* Bytes() const override;
    int32_t Length() const override { return length_; }

private:
    friend Ref<Data> CreateDataInPlace(void* block, int32_t capacity, int32_t length);
    explicit Data(int32_t length) : length_(length) {}

    int32_t length_;
};

// Turns a zero-filled C-heap block with room for kHeaderBytes and then capacity bytes, whose
// bytes are already in place, into a Data of length bytes; the block then belongs to the
// object. length must lie in [0, capacity] (NKOutOfRange otherwise).
Ref<Data> CreateDataInPlace(void* block, int32_t capacity, int32_t length);
// A new Data with a copy of length bytes.
Ref<Data> CreateData(const void* bytes, int32_t length);

} // namespace nkfoundation::data
