/*
 * Implements SoString, a growable byte text that keeps a zero terminator after its length and
 * allocates through SoHeap. Buffers grow to the size capacityFor gives and never shrink. A
 * negative length makes assign and append measure zero-terminated input. Input too long for 32-bit
 * sizes is refused by leaving the string as it was.
 */
#include "VoObjects/SoString.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace VoObjects {

namespace {

constexpr int32_t kGrowthStep = 128;
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

// The capacity that rule "size + 128, rounded down to a multiple of 128" gives, or -1 when that
// would not fit in 32 bits.
int32_t capacityFor(int64_t size) {
    // Example: size 0 gives 128, 127 gives 255 rounded down to 128, and 128 gives 256. The result
    // is always at least size + 1, which leaves room for the terminator.
    const int64_t capacity = (size + kGrowthStep) & ~static_cast<int64_t>(kGrowthStep - 1);
    return capacity > kMaxSize ? -1 : static_cast<int32_t>(capacity);
}

// The length to use for (text, length): measured when negative; -1 when the text is too long.
int32_t effectiveLength(const char* text, int32_t length) {
    if (text == nullptr) {
        return 0;
    }
    if (length >= 0) {
        return length;
    }
    const size_t measured = std::strlen(text);
    return measured > static_cast<size_t>(kMaxSize) ? -1 : static_cast<int32_t>(measured);
}

} // namespace

// A default string starts with a 128-byte buffer holding only the terminator.
SoString::SoString() {
    replaceBuffer(kGrowthStep);
}

SoString::SoString(const SoString& other) : SoHeap(other) {
    assign(other.data_, other.length_);
}

SoString::SoString(const char* text, int32_t length) {
    assign(text, length);
}

SoString::SoString(char character) {
    assign(&character, 1);
}

SoString& SoString::operator=(const SoString& other) {
    assign(other.data_, other.length_);
    return *this;
}

SoString::~SoString() {
    release(data_);
}

void SoString::replaceBuffer(int32_t capacity) {
    release(data_);
    data_ = nullptr;
    data_ = static_cast<char*>(allocate(static_cast<size_t>(capacity)));
    data_[0] = '\0';
    length_ = 0;
    capacity_ = capacity;
}

// The buffer is replaced only when the text and its terminator do not fit. memmove copes with a
// source inside this string's own buffer, such as part of itself.
void SoString::assign(const char* text, int32_t length) {
    int32_t n = effectiveLength(text, length);
    const int32_t needed = n < 0 ? -1 : capacityFor(n);
    if (needed < 0) {
        // Refused: a constructed string still needs its buffer.
        if (data_ == nullptr) {
            replaceBuffer(kGrowthStep);
        }
        return;
    }
    if (capacity_ < n + 1) {
        // A text inside our own buffer is never longer than it, so it never lands here.
        replaceBuffer(needed);
    }
    if (n > 0) {
        std::memmove(data_, text, static_cast<size_t>(n));
    }
    data_[n] = '\0';
    length_ = n;
}

void SoString::append(const char* text, int32_t length) {
    const int32_t n = effectiveLength(text, length);
    if (n < 0) {
        return;
    }
    const int64_t total = static_cast<int64_t>(length_) + n;
    // Using >= keeps a byte for the terminator. Example: length 100, capacity 128, appending 30
    // gives a total of 130, so the buffer grows to capacityFor(130) = 256.
    if (total >= capacity_) {
        const int32_t grown = capacityFor(total);
        if (grown < 0) {
            return;
        }
        char* buffer = static_cast<char*>(allocate(static_cast<size_t>(grown)));
        std::memcpy(buffer, data_, static_cast<size_t>(length_) + 1);
        // The old buffer is freed only after the bytes are copied: they may lie inside it.
        if (n > 0) {
            std::memcpy(buffer + length_, text, static_cast<size_t>(n));
        }
        release(data_);
        data_ = buffer;
        capacity_ = grown;
    } else if (n > 0) {
        std::memmove(data_ + length_, text, static_cast<size_t>(n));
    }
    length_ = static_cast<int32_t>(total);
    data_[length_] = '\0';
}

void SoString::append(const SoString& text) {
    append(text.data_, text.length_);
}

void SoString::append(char character) {
    append(&character, 1);
}

void SoString::appendUnsigned(uint32_t value) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    append(digits, n);
}

void SoString::appendUnsigned64(uint64_t value) {
    appendUnsigned(static_cast<uint32_t>(value));
}

// Measures the text first with a null buffer, then formats into a buffer of that size. "%.0f"
// rounds as printf does, so 1234.6 appends "1235".
void SoString::appendRounded(double value) {
    const int n = std::snprintf(nullptr, 0, "%.0f", value);
    if (n <= 0) {
        return;
    }
    std::vector<char> formatted(static_cast<size_t>(n) + 1);
    std::snprintf(formatted.data(), formatted.size(), "%.0f", value);
    append(formatted.data(), n);
}

// strcmp stops at the first zero byte, so bytes after an embedded zero take no part. A null text
// compares as empty.
int SoString::compare(const char* text) const {
    return std::strcmp(data_, text == nullptr ? "" : text);
}

// Only shortens: a negative n, or one not below the length, changes nothing. The capacity is kept.
void SoString::truncate(int32_t n) {
    if (n >= 0 && n < length_) {
        length_ = n;
        data_[n] = '\0';
    }
}

SoString SoString::lowerCased() const {
    SoString lowered(*this);
    for (int32_t i = 0; i < lowered.length_; ++i) {
        const char c = lowered.data_[i];
        if (c >= 'A' && c <= 'Z') {
            lowered.data_[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

} // namespace VoObjects
