/*
 * Implements MutableString over a UTF-16 builder that has inline room. Each edit checks its
 * indexes and ranges first, then reserves or removes units in the builder and copies text into the
 * gap. When the source of an insertion or replacement is this string's own text, an immutable copy
 * is taken first, because reserving units moves the builder's buffer.
 */
#include "nkfoundation/data/MutableString.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Strings.h"

#include <cwctype>

namespace nkfoundation::data {
namespace {

int32_t WideLength(const char16_t* text) {
    base::CheckNotNull(text);
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    // Lengths are int32_t, so longer text is treated as out of memory.
    if (n > INT32_MAX) {
        base::RaiseOutOfMemory();
    }
    return static_cast<int32_t>(n);
}

bool IsWhiteSpace(char16_t unit) {
    // The result follows the current C locale's wide classification of the single unit.
    return std::iswspace(static_cast<wint_t>(unit)) != 0;
}

} // namespace

MutableString::MutableString(int32_t capacity) {
    base::CheckSize(capacity);
    // A capacity may come from outside data: it is a hint, and the text grows as it arrives.
    const auto wanted = static_cast<std::size_t>(capacity);
    // Example: a capacity of 100000 reserves 65536 units, and the rest grows as text is appended.
    builder_.EnsureCapacity(wanted < kMaxReservedUnits ? wanted : kMaxReservedUnits);
}

char16_t MutableString::CharAt(int32_t index) const {
    base::CheckIndex(index, Length());
    return builder_.Chars()[index];
}

UTF16String* MutableString::CopyOwned() const {
    // The copy holds the units as they are now; later edits do not reach it.
    return CreateString(builder_.Chars(), Length()).Detach();
}

MutableString* MutableString::AppendEncoded(const uint8_t* bytes, int32_t length,
                                            const util::INKEncoding* encoding) {
    builder_.AppendEncoded(bytes, length, encoding);
    return this;
}

MutableString* MutableString::AppendFormatV(const char* format, FormatArgs args) {
    data::AppendFormatV(builder_, format, args);
    return this;
}

MutableString* MutableString::InsertChars(int32_t index, const char16_t* units, int32_t count) {
    // index may equal Length(), which appends. Reserve opens count units at index and answers
    // where they start.
    base::CheckIndex(index, Length() + 1);
    base::CheckBuffer(count, units);
    if (count > 0) {
        // Units of this very string are copied first: opening the gap moves them.
        const Ref<UTF16String> own =
            units >= builder_.Chars() && units < builder_.Chars() + Length()
                ? CreateString(units, count)
                : nullptr;
        const char16_t* source = own ? own->DirectChars() : units;
        std::copy(
            source, source + count,
            builder_.Reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(index)));
    }
    return this;
}

MutableString* MutableString::InsertWString(int32_t index, const char16_t* text) {
    return InsertChars(index, text, WideLength(text));
}

MutableString* MutableString::InsertRange(int32_t index, const INKString* string, int32_t start,
                                          int32_t count) {
    base::CheckIndex(index, Length() + 1);
    base::CheckNotNull(string);
    base::CheckRange(start, count, string->Length());
    // Reserving units would move the text that GetChars reads, so the string's own text is copied
    // first.
    if (string == this) {
        const Ref<UTF16String> own = CreateString(builder_.Chars(), Length());
        return InsertRange(index, own.get(), start, count);
    }
    char16_t* gap =
        builder_.Reserve(static_cast<std::size_t>(count), static_cast<std::size_t>(index));
    try {
        string->GetChars(gap, start, count);
    } catch (...) {
        // Removing the gap restores the old text if GetChars fails.
        builder_.Remove(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
        throw;
    }
    return this;
}

MutableString* MutableString::Insert(int32_t index, const INKString* string) {
    base::CheckNotNull(string);
    return InsertRange(index, string, 0, string->Length());
}

MutableString* MutableString::Delete(int32_t index, int32_t count) {
    base::CheckRange(index, count, Length());
    builder_.Remove(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    return this;
}

MutableString* MutableString::Clear() {
    builder_.Truncate(0);
    return this;
}

// Trailing space goes first, then leading space up to the new end. Example: "  ab " has end 4 and
// start 2, which leaves "ab"; text that is all spaces ends with end 0 and start 0, which leaves it
// empty.
MutableString* MutableString::Trim() {
    const char16_t* units = builder_.Chars();
    std::size_t end = static_cast<std::size_t>(Length());
    while (end > 0 && IsWhiteSpace(units[end - 1])) {
        --end;
    }
    builder_.Truncate(end);
    std::size_t start = 0;
    while (start < end && IsWhiteSpace(units[start])) {
        ++start;
    }
    builder_.Remove(0, start);
    return this;
}

MutableString* MutableString::Replace(int32_t index, int32_t count, const INKString* string) {
    base::CheckRange(index, count, Length());
    base::CheckNotNull(string);
    if (string == this) {
        const Ref<UTF16String> own = CreateString(builder_.Chars(), Length());
        return Replace(index, count, own.get());
    }
    const int32_t replacementLength = string->Length();
    const auto at = static_cast<std::size_t>(index);
    // The range is resized to the replacement's length, then overwritten. Example: index 2, count
    // 3 and 5 new units reserve 2 units at 2, then write 5 units from 2; with 1 new unit, 2 units
    // are removed at 2 and 1 unit is written.
    if (replacementLength > count) {
        builder_.Reserve(static_cast<std::size_t>(replacementLength - count), at);
    } else {
        builder_.Remove(at, static_cast<std::size_t>(count - replacementLength));
    }
    string->GetChars(builder_.MutableChars() + at, 0, replacementLength);
    return this;
}

Ref<UTF16String> MutableString::TakeString() {
    return builder_.TakeString();
}

} // namespace nkfoundation::data
