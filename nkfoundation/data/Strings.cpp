/*
 * Builds immutable strings in a single block of BlockBytes: the units are written behind the
 * header, then UTF16String::AdoptBlock places the header and terminator. Decoding measures first,
 * then decodes straight into the block. The search helpers read any string through CharWindow, and
 * ReplaceAll drives Find and MutableString::Replace in a loop.
 */
#include "nkfoundation/data/Strings.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/impl/CharWindow.h"
#include "nkfoundation/impl/NKLiteralCache.h"
#include "nkfoundation/util/INKEncoding.h"

#include <cstdlib>
#include <cstring>

namespace nkfoundation::data {

Ref<UTF16String> CreateString(const char16_t* units, int32_t count) {
    base::CheckBuffer(count, units);
    const auto n = static_cast<std::size_t>(count);
    void* block = base::AllocateObject(UTF16String::BlockBytes(n));
    // An empty string copies nothing; its block holds just the header and the terminator
    // AdoptBlock writes.
    if (n > 0) {
        std::memcpy(static_cast<char16_t*>(block) + UTF16String::kHeaderUnits, units,
                    n * sizeof(char16_t));
    }
    return Ref<UTF16String>::Adopt(UTF16String::AdoptBlock(block, count));
}

UTF16String* MakeString(const char16_t* units, int32_t count) {
    return AutoRelease(CreateString(units, count));
}

Ref<UTF16String> CreateStringFromWide(const char16_t* text) {
    base::CheckNotNull(text);
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    // A length past INT32_MAX cannot be an int32 count and is raised as out of memory.
    if (n > INT32_MAX) {
        base::RaiseOutOfMemory();
    }
    return CreateString(text, static_cast<int32_t>(n));
}

UTF16String* MakeStringFromWide(const char16_t* text) {
    return AutoRelease(CreateStringFromWide(text));
}

Ref<UTF16String> CreateStringFromEncoded(const uint8_t* bytes, int32_t length,
                                         const util::INKEncoding* encoding) {
    base::CheckBuffer(length, bytes);
    base::CheckNotNull(encoding);
    const auto count = static_cast<std::size_t>(length);
    // Measured first, so that the string's block is taken once and at its exact size.
    const std::size_t units = encoding->DecodedLength(bytes, count);
    if (units > INT32_MAX) {
        base::RaiseOutOfMemory();
    }
    void* block = base::AllocateObject(UTF16String::BlockBytes(units));
    std::size_t written = 0;
    const std::size_t consumed = encoding->Decode(
        bytes, count, static_cast<char16_t*>(block) + UTF16String::kHeaderUnits, units, &written);
    // On a partial decode the raw block, which holds no object yet, is freed before raising.
    if (consumed != count) {
        std::free(block);
        base::RaiseIllegalArgument("decode failed");
    }
    // written, not the measured units, sets the length, and the terminator goes right after it.
    return Ref<UTF16String>::Adopt(UTF16String::AdoptBlock(block, static_cast<int32_t>(written)));
}

Ref<MutableString> CreateMutableString(int32_t capacity) {
    return Ref<MutableString>::Adopt(new MutableString(capacity));
}

MutableString* MakeMutableString(int32_t capacity) {
    return AutoRelease(CreateMutableString(capacity));
}

MutableString* MutableCopy(const INKString* string) {
    MutableString* copy = MakeMutableString(0);
    Append(copy, string);
    return copy;
}

void Append(MutableString* mutableString, const INKString* string) {
    base::CheckNotNull(mutableString);
    mutableString->Insert(mutableString->Length(), string);
}

int32_t ReplaceAll(MutableString* mutableString, const INKString* pattern,
                   const INKString* replacement) {
    base::CheckNotNull(mutableString);
    base::CheckNotNull(pattern);
    base::CheckNotNull(replacement);
    // An empty pattern would match at from on every pass.
    if (pattern->Length() == 0) {
        return 0;
    }
    int32_t replaced = 0;
    int32_t from = 0;
    for (;;) {
        // Each search runs from from to the current end; the length is reread because every
        // Replace changes it.
        const FoundRange found = Find(mutableString, pattern, from, mutableString->Length() - from);
        if (found.position < 0) {
            return replaced;
        }
        mutableString->Replace(found.position, found.length, replacement);
        // Searching resumes behind the inserted text, so a replacement containing the pattern is
        // not rescanned: "a" to "aa" in "aaa" gives "aaaaaa" and answers 3.
        from = found.position + replacement->Length();
        ++replaced;
    }
}

FoundRange Find(const INKString* string, const INKString* pattern, int32_t start, int32_t count) {
    base::CheckNotNull(string);
    base::CheckRange(start, count, string->Length());
    base::CheckNotNull(pattern);
    const int32_t patternLength = pattern->Length();
    // A pattern longer than the range cannot fit and falls through to {-1, 0}; an empty pattern
    // matches at start.
    if (patternLength <= count) {
        impl::CharWindow text(string, start, count);
        impl::CharWindow wanted(pattern, 0, patternLength);
        // Each start position is compared unit by unit until a mismatch, so the cost is up to
        // count times patternLength reads.
        for (int32_t at = 0; at <= count - patternLength; ++at) {
            int32_t matched = 0;
            while (matched < patternLength && text.At(at + matched) == wanted.At(matched)) {
                ++matched;
            }
            if (matched == patternLength) {
                return {start + at, patternLength};
            }
        }
    }
    return {-1, 0};
}

namespace {

// Precondition: at plus part's length lies within string; StartsWith and EndsWith check this
// before calling.
bool MatchesAt(const INKString* string, int32_t at, const INKString* part) {
    const int32_t length = part->Length();
    impl::CharWindow text(string, at, length);
    impl::CharWindow wanted(part, 0, length);
    for (int32_t i = 0; i < length; ++i) {
        if (text.At(i) != wanted.At(i)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool StartsWith(const INKString* string, const INKString* prefix) {
    base::CheckNotNull(string);
    base::CheckNotNull(prefix);
    return prefix->Length() <= string->Length() && MatchesAt(string, 0, prefix);
}

bool EndsWith(const INKString* string, const INKString* suffix) {
    base::CheckNotNull(string);
    base::CheckNotNull(suffix);
    // A negative offset means the suffix is longer, which answers false before any unit is read.
    const int32_t at = string->Length() - suffix->Length();
    return at >= 0 && MatchesAt(string, at, suffix);
}

void GetAllChars(const INKString* string, char16_t* buffer) {
    base::CheckNotNull(string);
    // buffer must hold string->Length() units; no terminator is written.
    string->GetChars(buffer, 0, string->Length());
}

} // namespace nkfoundation::data
