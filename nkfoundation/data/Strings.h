// Making strings and the operations that work on any string. Create... answers an owned
// reference (a Ref), Make... an autoreleased string valid until the current pool drains.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/data/MutableString.h"
#include "nkfoundation/data/UTF16String.h"
#include "nkfoundation/impl/NKASCIIWrapper.h"
#include "nkfoundation/impl/NKLiteralCache.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::util {
class INKEncoding;
}

namespace nkfoundation::data {

// A new string with a copy of count units; count 0 gives an empty string.
Ref<UTF16String> CreateString(const char16_t* units, int32_t count);
UTF16String* MakeString(const char16_t* units, int32_t count);
// A new string from zero-terminated UTF-16 text; null raises NKNullPtr.
Ref<UTF16String> CreateStringFromWide(const char16_t* text);
UTF16String* MakeStringFromWide(const char16_t* text);
// A new string decoded from bytes; NKIllegalArgument "decode failed" unless every byte is
// consumed.
Ref<UTF16String> CreateStringFromEncoded(const uint8_t* bytes, int32_t length,
                                         const util::INKEncoding* encoding);
// A new empty mutable string; a capacity above 255 units is reserved at once.
Ref<MutableString> CreateMutableString(int32_t capacity);
MutableString* MakeMutableString(int32_t capacity);
// A new mutable string holding the text of string (autoreleased).
MutableString* MutableCopy(const INKString* string);

// The interned literal of an ASCII string literal (or another static character array): the
// same text always answers the same immortal object, which keeps pointing at the array. The
// library's empty string is the literal "".
template <std::size_t N>
impl::NKLiteral* MakeLiteral(const char (&text)[N]) {
    return impl::NKLiteralCache::Instance().Add(text, N - 1);
}

// Result of Find: position -1 and length 0 when nothing was found.
struct FoundRange {
    int32_t position;
    int32_t length;
};

// Appends string at the end of mutableString.
void Append(MutableString* mutableString, const INKString* string);
// Replaces every occurrence of pattern, searching on behind each inserted replacement;
// answers how many were replaced. An empty pattern replaces nothing.
int32_t ReplaceAll(MutableString* mutableString, const INKString* pattern,
                   const INKString* replacement);
// The first occurrence of pattern wholly inside [start, start + count).
FoundRange Find(const INKString* string, const INKString* pattern, int32_t start, int32_t count);
bool StartsWith(const INKString* string, const INKString* prefix);
bool EndsWith(const INKString* string, const INKString* suffix);
// Copies all units of string into buffer.
void GetAllChars(const INKString* string, char16_t* buffer);

} // namespace nkfoundation::data
