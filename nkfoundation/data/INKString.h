// INKString: the immutable string interface of the library. Text is UTF-16 inside: lengths,
// indexes and ranges count 16-bit units.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::util {
class INKEncoding;
}

namespace nkfoundation::data {

class INKString : public INKCloning {
public:
    // True for another string with the same units.
    bool Equals(const INKType* other) const override;
    uint32_t Hash() const override;
    // Appends the whole text.
    void Describe(INKStringAppender& appender) const override;

    INKString* CopyOwned() const override = 0;
    Ref<INKString> Copy() const { return Ref<INKString>::Adopt(CopyOwned()); }

    // Zero-terminated UTF-8 text, valid until the current autorelease pool drains.
    virtual const char* UTF8String() const;
    virtual int32_t Length() const = 0;
    // Copies count units from start into buffer.
    virtual void GetChars(char16_t* buffer, int32_t start, int32_t count) const;
    virtual char16_t CharAt(int32_t index) const = 0;
    // Zero-terminated UTF-16 units: the string's own when it keeps them, else a scratch block
    // valid until the current autorelease pool drains.
    virtual const char16_t* UTF16Chars() const;
    // The string's own UTF-16 units, or null when it keeps none.
    virtual const char16_t* DirectChars() const = 0;
    // Encodes count units from start into buffer (capacity bytes; null only measures).
    // Answers the units consumed; *bytesOut gets the bytes written or needed.
    virtual int32_t Encode(int32_t start, int32_t count, const util::INKEncoding* encoding,
                           uint8_t replacement, uint8_t* buffer, std::size_t capacity,
                           std::size_t* bytesOut) const;
    // Writes the zero-terminated text into buffer of size bytes; false when some unit could not
    // be encoded (the encodable prefix is written and terminated).
    virtual bool CStringInto(char* buffer, std::size_t size,
                             const util::INKEncoding* encoding) const;
    // Zero-terminated text in encoding, valid until the current autorelease pool drains;
    // raises NKException "INKString::CString failed" when a unit cannot be encoded.
    virtual const char* CString(const util::INKEncoding* encoding) const;
};

} // namespace nkfoundation::data
