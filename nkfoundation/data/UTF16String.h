// UTF16String: the immutable string that keeps its UTF-16 units in the same heap block as
// its header, behind it and followed by a zero unit.
#pragma once

#include "nkfoundation/data/INKString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

// Strings that keep UTF-16 units of their own.
class UTF16Base : public INKString {
public:
    char16_t CharAt(int32_t index) const override;
    void GetChars(char16_t* buffer, int32_t start, int32_t count) const override;
};

class UTF16String final : public UTF16Base {
public:
    int32_t Length() const override { return length_; }
    const char16_t* DirectChars() const override { return Units(); }
    const char16_t* UTF16Chars() const override { return Units(); }
    uint32_t Hash() const override;
    // Immutable: answers itself retained.
    UTF16String* CopyOwned() const override;

    // Builds the header of a string in a block from the C heap of at least BlockBytes(length)
    // bytes whose units are already in place; writes the terminator. The block then belongs
    // to the string.
    static UTF16String* AdoptBlock(void* block, int32_t length);
    // Bytes of a block for a string of length units.
    static std::size_t BlockBytes(std::size_t length) {
        return (kHeaderUnits + length + 1) * sizeof(char16_t);
    }

    // The offset of the units in the block, counted in units.
    static const std::size_t kHeaderUnits;

private:
    explicit UTF16String(int32_t length) : length_(length) {}
    const char16_t* Units() const;

    int32_t length_;
    mutable std::atomic<uint32_t> hash_{0};
};

} // namespace nkfoundation::data
