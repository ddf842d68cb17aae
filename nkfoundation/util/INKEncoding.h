// INKEncoding: a character encoding between UTF-16 units and bytes, and the two the library
// knows (US-ASCII and UTF-8) as immortal singletons.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::util {

class INKEncoding : public INKType {
public:
    // Appends the encoding's name.
    void Describe(data::INKStringAppender& appender) const override;

    // Encodes units into buffer (at most capacity bytes); without a buffer only counts.
    // Answers the units consumed; *bytesOut gets the bytes written or needed.
    virtual std::size_t Encode(const char16_t* units, std::size_t count, uint8_t replacement,
                               uint8_t* buffer, std::size_t capacity,
                               std::size_t* bytesOut) const = 0;
    // Decodes bytes into buffer (at most capacity units); without a buffer only counts.
    // Answers the bytes consumed; *unitsOut gets the units written or needed.
    virtual std::size_t Decode(const uint8_t* bytes, std::size_t count, char16_t* buffer,
                               std::size_t capacity, std::size_t* unitsOut) const = 0;

    std::size_t EncodedLength(const char16_t* units, std::size_t count, uint8_t replacement) const;
    std::size_t DecodedLength(const uint8_t* bytes, std::size_t count) const;

    virtual std::size_t MaxEncodedLength(std::size_t count) const = 0;
    virtual bool IsASCIICompatible() const = 0;
    virtual bool IsUnicode() const = 0;
    virtual uint32_t MaxChar() const = 0;
    virtual data::INKString* Name() const = 0;
};

// US-ASCII: units up to 127 are bytes; any other unit becomes the replacement byte, or stops
// encoding when there is none. Every byte decodes to the unit of the same value.
class ASCII final : public INKEncoding {
public:
    std::size_t Encode(const char16_t* units, std::size_t count, uint8_t replacement,
                       uint8_t* buffer, std::size_t capacity, std::size_t* bytesOut) const override;
    std::size_t Decode(const uint8_t* bytes, std::size_t count, char16_t* buffer,
                       std::size_t capacity, std::size_t* unitsOut) const override;
    std::size_t MaxEncodedLength(std::size_t count) const override { return count; }
    bool IsASCIICompatible() const override { return true; }
    bool IsUnicode() const override { return false; }
    uint32_t MaxChar() const override { return 127; }
    data::INKString* Name() const override;
};

// UTF-8 (RFC 3629). Encoding writes lone surrogates as their own 3-byte values. Decoding
// never lets a malformed byte change what the text means: an overlong or broken sequence
// becomes one U+FFFD for its first byte and decoding resumes at the next byte.
class UTF8 final : public INKEncoding {
public:
    std::size_t Encode(const char16_t* units, std::size_t count, uint8_t replacement,
                       uint8_t* buffer, std::size_t capacity, std::size_t* bytesOut) const override;
    std::size_t Decode(const uint8_t* bytes, std::size_t count, char16_t* buffer,
                       std::size_t capacity, std::size_t* unitsOut) const override;
    std::size_t MaxEncodedLength(std::size_t count) const override { return 3 * count; }
    bool IsASCIICompatible() const override { return true; }
    bool IsUnicode() const override { return true; }
    uint32_t MaxChar() const override { return 0x10FFFF; }
    data::INKString* Name() const override;
};

ASCII* ASCIIEncoding();
UTF8* UTF8Encoding();

// Whether the bytes are well-formed UTF-8 throughout (RFC 3629): no stray, overlong or
// incomplete sequence, no encoded surrogate, nothing beyond U+10FFFF. The decoder above
// replaces such bytes; a caller that must act on exactly the text it was given refuses them.
bool IsWellFormedUTF8(const uint8_t* bytes, std::size_t count);

} // namespace nkfoundation::util
