/*
 * Grows UTF-16 text in an inline buffer and then in a heap block that starts with kHeaderUnits
 * units left free for a UTF16String header, so buffer_ always points just past that header. Every
 * change keeps a zero unit after the text, and capacity_ counts units without that terminator.
 * TakeString hands the whole block to a string and returns the builder to its inline buffer.
 */
#include "nkfoundation/impl/UTF16Builder.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/INKEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nkfoundation::impl {
namespace {

using data::UTF16String;

// A string's length is a signed 32-bit number.
constexpr std::size_t kMaxUnits = INT32_MAX;

char16_t* BlockOf(char16_t* units) {
    return units - UTF16String::kHeaderUnits;
}

} // namespace

UTF16Builder::UTF16Builder(char16_t* inlineBuffer, uint16_t inlineCapacity)
    : buffer_(inlineBuffer), capacity_(inlineCapacity), inlineCapacity_(inlineCapacity),
      inline_(inlineBuffer) {}

UTF16Builder::~UTF16Builder() {
    if (OnHeap()) {
        std::free(BlockOf(buffer_));
    }
}

void UTF16Builder::Grow(std::size_t needed) {
    if (needed > kMaxUnits) {
        base::RaiseOutOfMemory();
    }
    // The multiple of the step at or below needed + step + header holds the header, the
    // text and the terminator.
    const std::size_t header = UTF16String::kHeaderUnits;
    // The result always exceeds needed + header, so the capacity covers needed plus a terminator:
    // needed 300 with a header under 212 units gives (556 + header) / 256 * 256 = 512 units.
    const std::size_t blockUnits = (needed + kBlockStep + header) / kBlockStep * kBlockStep;
    const std::size_t bytes = blockUnits * sizeof(char16_t);
    char16_t* block;
    if (OnHeap()) {
        // realloc keeps the text at its offset after the header; on failure buffer_ is not
        // changed, so the old block stays owned.
        block = static_cast<char16_t*>(std::realloc(BlockOf(buffer_), bytes));
        if (block == nullptr) {
            base::RaiseOutOfMemory();
        }
    } else {
        // calloc fills the block with zeros, so the unit after the copied text is already a
        // terminator.
        block = static_cast<char16_t*>(std::calloc(blockUnits, sizeof(char16_t)));
        if (block == nullptr) {
            base::RaiseOutOfMemory();
        }
        if (length_ > 0) {
            std::memcpy(block + header, buffer_, length_ * sizeof(char16_t));
        }
    }
    buffer_ = block + header;
    capacity_ = blockUnits - header - 1;
}

void UTF16Builder::EnsureCapacity(std::size_t n) {
    if (n > capacity_) {
        Grow(n);
        Terminate();
    }
}

char16_t* UTF16Builder::Reserve(std::size_t extra, std::size_t at) {
    // Comparing against kMaxUnits - length_ keeps length_ + extra from overflowing and keeps the
    // length within a signed 32-bit number.
    if (extra > kMaxUnits - length_) {
        base::RaiseOutOfMemory();
    }
    if (capacity_ - length_ < extra) {
        Grow(length_ + extra);
    }
    if (extra > 0) {
        // Units from at onward move right by extra, and at must not exceed the length. The gap is
        // left for the caller to fill.
        std::memmove(buffer_ + at + extra, buffer_ + at, (length_ - at) * sizeof(char16_t));
        length_ += extra;
        Terminate();
    }
    return buffer_ + at;
}

void UTF16Builder::Remove(std::size_t index, std::size_t count) {
    std::memmove(buffer_ + index, buffer_ + index + count,
                 (length_ - index - count) * sizeof(char16_t));
    length_ -= count;
    Terminate();
}

void UTF16Builder::Truncate(std::size_t length) {
    if (length < length_) {
        length_ = length;
        Terminate();
    }
}

void UTF16Builder::AppendChars(const char16_t* units, int32_t count) {
    base::CheckBuffer(count, units);
    if (count > 0) {
        std::memcpy(Reserve(static_cast<std::size_t>(count), length_), units,
                    static_cast<std::size_t>(count) * sizeof(char16_t));
    }
}

void UTF16Builder::AppendString(const data::INKString* string, int32_t start, int32_t count) {
    base::CheckNotNull(string);
    base::CheckRange(start, count, string->Length());
    const std::size_t at = length_;
    char16_t* gap = Reserve(static_cast<std::size_t>(count), at);
    try {
        string->GetChars(gap, start, count);
    } catch (...) {
        Truncate(at);
        throw;
    }
}

void UTF16Builder::AppendEncoded(const uint8_t* bytes, int32_t length,
                                 const util::INKEncoding* encoding) {
    base::CheckBuffer(length, bytes);
    base::CheckNotNull(encoding);
    const auto count = static_cast<std::size_t>(length);
    const std::size_t units = encoding->DecodedLength(bytes, count);
    const std::size_t at = length_;
    char16_t* gap = Reserve(units, at);
    std::size_t written = 0;
    const std::size_t consumed = encoding->Decode(bytes, count, gap, units, &written);
    // Trims the reserved room down to what was written. When not every byte was consumed, the
    // units decoded so far stay appended when the error is raised.
    Truncate(at + written);
    if (consumed != count) {
        base::RaiseIllegalArgument("decode failed");
    }
}

void UTF16Builder::AppendText(const char* text, int32_t length) {
    base::CheckBuffer(length, text);
    char16_t* gap = Reserve(static_cast<std::size_t>(length), length_);
    for (int32_t i = 0; i < length; ++i) {
        gap[i] = static_cast<unsigned char>(text[i]);
    }
}

void UTF16Builder::ResetToInline() {
    // Drops any heap block without freeing it, so callers use this only once the text has been
    // made into a string.
    buffer_ = inline_;
    length_ = 0;
    capacity_ = inlineCapacity_;
    Terminate();
}

Ref<data::UTF16String> UTF16Builder::TakeString() {
    // A builder that never reserved has null for both its buffer and its inline pointer, so it
    // counts as inline here and yields an empty string.
    if (!OnHeap()) {
        auto string = data::CreateString(buffer_, Length());
        ResetToInline();
        return string;
    }
    void* block = BlockOf(buffer_);
    // Shrinking cannot lose the text; should it fail, the larger block serves as well.
    if (void* exact = std::realloc(block, UTF16String::BlockBytes(length_))) {
        block = exact;
    }
    // The string takes over the block, and resetting keeps the destructor from freeing it.
    auto string = Ref<UTF16String>::Adopt(UTF16String::AdoptBlock(block, Length()));
    ResetToInline();
    return string;
}

} // namespace nkfoundation::impl
