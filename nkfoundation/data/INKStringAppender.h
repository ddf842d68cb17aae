// INKStringAppender: a sink that text is appended to (builders, mutable strings, the log).
#pragma once

#include <cstdint>

namespace nkfoundation::util {
class INKEncoding;
}

namespace nkfoundation::data {

class INKString;

class INKStringAppender {
public:
    virtual ~INKStringAppender() = default;

    // Appends count UTF-16 units.
    virtual void AppendChars(const char16_t* units, int32_t count) = 0;
    // Appends count units of string from start.
    virtual void AppendString(const INKString* string, int32_t start, int32_t count) = 0;
    // Appends length bytes decoded from encoding; "decode failed" when not all are consumed.
    virtual void AppendEncoded(const uint8_t* bytes, int32_t length,
                               const util::INKEncoding* encoding) = 0;
    // Appends 8-bit text, each byte the character of the same value (0 to 255).
    virtual void AppendText(const char* text, int32_t length) = 0;
};

// Appends the whole string; null raises NKNullPtr.
void AppendWholeString(INKStringAppender& appender, const INKString* string);
// Appends zero-terminated 8-bit text; null raises NKNullPtr.
void AppendCString(INKStringAppender& appender, const char* text);

} // namespace nkfoundation::data
