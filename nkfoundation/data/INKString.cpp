/*
 * Implements the behaviour shared by every INKString on top of its own unit access. When
 * DirectChars gives contiguous units, each method works on them in place; otherwise it copies
 * units out through GetChars or CharWindow. Encode drives all byte conversion. CStringInto and
 * CString both call it with a replacement of 0 and then terminate the result, and UTF8String is
 * CString with UTF-8.
 */
#include "nkfoundation/data/INKString.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/INKStringAppender.h"
#include "nkfoundation/data/StringHash.h"
#include "nkfoundation/impl/CharWindow.h"
#include "nkfoundation/util/INKEncoding.h"

#include <algorithm>
#include <cstring>

namespace nkfoundation::data {

// Strings are equal when they have the same length and every UTF-16 unit matches; no normalisation
// takes place.
bool INKString::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    const auto* string = base::CachedCast<const INKString>(other);
    if (string == nullptr) {
        return false;
    }
    const int32_t length = Length();
    if (string->Length() != length) {
        return false;
    }
    impl::CharWindow mine(this, 0, length);
    impl::CharWindow theirs(string, 0, length);
    for (int32_t i = 0; i < length; ++i) {
        if (mine.At(i) != theirs.At(i)) {
            return false;
        }
    }
    return true;
}

// Strings without direct units are copied into a stack buffer first. A string that fits is copied
// whole; a longer one contributes only its first and last kStringHashEdgeUnits units, while the
// full count is still passed on.
uint32_t INKString::Hash() const {
    const int32_t length = Length();
    const auto count = static_cast<std::size_t>(length);
    if (const char16_t* direct = DirectChars()) {
        return StringHash(direct, count);
    }
    char16_t taken[kStringHashWholeLimit];
    if (count <= kStringHashWholeLimit) {
        GetChars(taken, 0, length);
    } else {
        const auto edge = static_cast<int32_t>(kStringHashEdgeUnits);
        GetChars(taken, 0, edge);
        GetChars(taken + edge, length - edge, edge);
    }
    return StringHashOfTaken(taken, count);
}

void INKString::Describe(INKStringAppender& appender) const {
    appender.AppendString(this, 0, Length());
}

const char* INKString::UTF8String() const {
    return CString(util::UTF8Encoding());
}

void INKString::GetChars(char16_t* buffer, int32_t start, int32_t count) const {
    // The range is checked before the buffer, so an out-of-range request raises first.
    base::CheckRange(start, count, Length());
    base::CheckBuffer(count, buffer);
    if (const char16_t* direct = DirectChars()) {
        std::memcpy(buffer, direct + start, static_cast<std::size_t>(count) * sizeof(char16_t));
        return;
    }
    // Without direct units, each unit is fetched one by one through CharAt.
    for (int32_t i = 0; i < count; ++i) {
        buffer[i] = CharAt(start + i);
    }
}

// Direct units come back as they are. Otherwise a new zero-terminated copy is made in memory from
// AllocateTemporary.
const char16_t* INKString::UTF16Chars() const {
    if (const char16_t* direct = DirectChars()) {
        return direct;
    }
    const int32_t length = Length();
    auto* units = static_cast<char16_t*>(base::AllocateTemporary(
        (static_cast<std::size_t>(length) + 1) * sizeof(char16_t), base::MallocAllocator()));
    GetChars(units, 0, length);
    units[length] = 0;
    return units;
}

int32_t INKString::Encode(int32_t start, int32_t count, const util::INKEncoding* encoding,
                          uint8_t replacement, uint8_t* buffer, std::size_t capacity,
                          std::size_t* bytesOut) const {
    base::CheckRange(start, count, Length());
    // The buffer may be null only when capacity is 0; a null buffer means the bytes are measured,
    // not written.
    if (capacity != 0) {
        base::CheckNotNull(buffer);
    }
    base::CheckNotNull(encoding);
    *bytesOut = 0;
    const auto n = static_cast<std::size_t>(count);
    if (const char16_t* direct = DirectChars()) {
        // Measuring direct units computes the encoded length only and reports every unit consumed.
        if (buffer == nullptr) {
            *bytesOut = encoding->EncodedLength(direct + start, n, replacement);
            return count;
        }
        return static_cast<int32_t>(
            encoding->Encode(direct + start, n, replacement, buffer, capacity, bytesOut));
    }
    // Strings without units of their own are encoded through a window of units at a time.
    char16_t window[impl::CharWindow::kUnits];
    int32_t consumed = 0;
    std::size_t total = 0;
    // Each pass encodes at most one window. The loop stops early when the encoder takes fewer
    // units than it was given, which means the output is full; the bytes from that partial pass
    // still count.
    while (consumed < count) {
        const int32_t take = std::min(count - consumed, impl::CharWindow::kUnits);
        GetChars(window, start + consumed, take);
        std::size_t bytes = 0;
        const std::size_t done =
            buffer == nullptr
                ? encoding->Encode(window, static_cast<std::size_t>(take), replacement, nullptr, 0,
                                   &bytes)
                : encoding->Encode(window, static_cast<std::size_t>(take), replacement,
                                   buffer + total, capacity - total, &bytes);
        total += bytes;
        consumed += static_cast<int32_t>(done);
        if (done < static_cast<std::size_t>(take)) {
            break;
        }
    }
    *bytesOut = total;
    // Returns the units consumed; bytesOut holds the bytes they produced.
    return consumed;
}

bool INKString::CStringInto(char* buffer, std::size_t size,
                            const util::INKEncoding* encoding) const {
    if (size == 0) {
        // The buffer is not touched in this case.
        return false; // no room even for the terminator
    }
    base::CheckNotNull(buffer);
    std::size_t bytes = 0;
    const int32_t length = Length();
    const int32_t consumed =
        Encode(0, length, encoding, 0, reinterpret_cast<uint8_t*>(buffer), size - 1, &bytes);
    buffer[bytes] = 0;
    // False means the text was cut short, but the buffer still holds a terminated prefix.
    return consumed == length;
}

const char* INKString::CString(const util::INKEncoding* encoding) const {
    base::CheckNotNull(encoding);
    const int32_t length = Length();
    // The block is sized for the longest possible encoding, so a short result raises instead of
    // returning partial text.
    const std::size_t size = encoding->MaxEncodedLength(static_cast<std::size_t>(length));
    // The extra byte holds the terminator.
    auto* block = static_cast<uint8_t*>(base::AllocateTemporary(size + 1, base::MallocAllocator()));
    std::size_t bytes = 0;
    if (Encode(0, length, encoding, 0, block, size, &bytes) < length) {
        base::RaiseException("INKString::CString failed");
    }
    block[bytes] = 0;
    return reinterpret_cast<const char*>(block);
}

void AppendWholeString(INKStringAppender& appender, const INKString* string) {
    base::CheckNotNull(string);
    appender.AppendString(string, 0, string->Length());
}

void AppendCString(INKStringAppender& appender, const char* text) {
    base::CheckNotNull(text);
    const std::size_t length = std::strlen(text);
    // The appender takes an int32 count, so longer text is reported as out of memory.
    if (length > INT32_MAX) {
        base::RaiseOutOfMemory();
    }
    appender.AppendText(text, static_cast<int32_t>(length));
}

} // namespace nkfoundation::data
