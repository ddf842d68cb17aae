// NKASCIIWrapper and NKLiteral: strings over 8-bit text that they do not own, whose characters
// are the bytes (0 to 255). Literals are the interned, immortal constants of the library.
#pragma once

#include "nkfoundation/data/INKString.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::impl {

class NKASCIIWrapper : public data::INKString {
public:
    // text must outlive the wrapper and hold length bytes followed by a zero byte.
    NKASCIIWrapper(const char* text, int32_t length) : text_(text), length_(length) {}

    int32_t Length() const override { return length_; }
    char16_t CharAt(int32_t index) const override;
    void GetChars(char16_t* buffer, int32_t start, int32_t count) const override;
    const char16_t* DirectChars() const override { return nullptr; }
    // Wrappers are immutable: each answers itself retained.
    NKASCIIWrapper* CopyOwned() const override;

    // The wrapped zero-terminated text.
    const char* Text() const { return text_; }

private:
    const char* text_;
    int32_t length_;
};

// An interned literal: immortal, over static ASCII text. Two literals are equal when their
// bytes are; a literal equals any other string with the same units and has the same hash.
class NKLiteral final : public NKASCIIWrapper {
public:
    using NKASCIIWrapper::NKASCIIWrapper;

    bool Equals(const INKType* other) const override;
    uint32_t Hash() const override;
    // ASCII-compatible encodings copy the bytes as they are.
    int32_t Encode(int32_t start, int32_t count, const util::INKEncoding* encoding,
                   uint8_t replacement, uint8_t* buffer, std::size_t capacity,
                   std::size_t* bytesOut) const override;
    // ASCII-compatible encodings answer the literal's own text.
    const char* CString(const util::INKEncoding* encoding) const override;
    const char* UTF8String() const override { return Text(); }
};

} // namespace nkfoundation::impl
