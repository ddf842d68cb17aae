// Byte string of the script-core layer: always zero-terminated, grown in steps of 128 bytes,
// holding UTF-8 where it meets UTF-16.
#pragma once

#include "VoObjects/SoHeap.h"

#include <cstdint>

namespace VoObjects {

// Invariants: length < capacity; capacity is a multiple of 128 and at least 128. A zero byte
// inside the contents is not supported: texts given without a length are measured up to their
// first zero. A null text counts as the empty text, and a negative length asks for measuring.
// A size that would not fit in 32 bits is refused and leaves the string unchanged.
class SoString : public SoHeap {
public:
    SoString();
    SoString(const SoString& other);
    explicit SoString(const char* text, int32_t length = -1);
    // From a single character (length 1).
    explicit SoString(char character);
    // From UTF-16: `count` units, or up to the terminating zero unit (at most 65536 units) when
    // negative. Unpaired surrogates are kept as their own three-byte forms.
    SoString(const char16_t* units, int32_t count);
    SoString& operator=(const SoString& other);
    ~SoString() override;

    void assign(const char* text, int32_t length = -1);
    void append(const char* text, int32_t length = -1);
    void append(const SoString& text);
    void append(char character);
    // Unsigned decimal of the value.
    void appendUnsigned(uint32_t value);
    // Unsigned decimal of the low 32 bits: every 64-bit number written into text goes here.
    void appendUnsigned64(uint64_t value);
    // The value with no fractional digits ("%.0f").
    void appendRounded(double value);

    // Byte-wise comparison with the sign convention of strcmp; 0 means equal.
    int compare(const char* text) const;
    bool operator==(const SoString& other) const { return compare(other.data_) == 0; }
    bool operator!=(const SoString& other) const { return compare(other.data_) != 0; }
    bool operator==(const char* text) const { return compare(text) == 0; }
    bool operator!=(const char* text) const { return compare(text) != 0; }

    // Cuts the string to n bytes when 0 <= n < length; otherwise does nothing.
    void truncate(int32_t n);
    // A copy with every ASCII letter A-Z lowered.
    SoString lowerCased() const;
    bool isEmpty() const { return length_ == 0; }

    // Writes the contents as UTF-16 into `buffer`, converting at most `capacity` code points,
    // and returns the number of units written. The conversion stops at the terminating zero
    // (or at a sequence cut short by it, which gives U+FFFD) and then writes a zero unit that
    // is counted. A buffer of length() + 1 units is always large enough.
    int32_t toUtf16(char16_t* buffer, int32_t capacity) const;

    const char* data() const { return data_; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

private:
    void replaceBuffer(int32_t capacity);

    char* data_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

} // namespace VoObjects
