/*
 * Converts between UTF-8 bytes, wide text with one code point per wchar_t, and UTF-16
 * little-endian bytes, and cuts texts without splitting characters. decodeOne checks each
 * sequence's lead byte, continuation bytes, overlong forms and surrogates, and the decoder
 * replaces a failing byte with U+FFFD one byte at a time. The encoders map any value that is no
 * Unicode scalar to U+FFFD before writing.
 */
#include "vell/TextEncoding.h"

#include <cstring>

namespace vell {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Number of bytes of the sequence that `lead` opens; 0 for a byte that opens none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 can only open overlong two-byte forms, and 0xF5 and above would give values
    // past U+10FFFF, so they open nothing.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

bool isScalarValue(char32_t value) {
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// Decodes one sequence at `text[index]`; answers 0 when it is invalid there.
std::size_t decodeOne(const unsigned char* text, std::size_t size, std::size_t index,
                      char32_t& value) {
    const std::size_t length = sequenceLength(text[index]);
    if (length == 0 || index + length > size) {
        return 0;
    }
    if (length == 1) {
        value = text[index];
        return 1;
    }
    // The lead keeps 7 - length payload bits: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    value = text[index] & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(text[index + i])) {
            return 0;
        }
        value = (value << 6) | (text[index + i] & 0x3F);
    }
    // Rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 that a three-byte sequence
    // must reach.
    static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return value >= kSmallest[length] && isScalarValue(value) ? length : 0;
}

void appendUtf8(std::string& out, char32_t value) {
    if (!isScalarValue(value)) {
        value = kReplacement;
    }
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

void appendUtf16Unit(std::string& out, char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

} // namespace

std::wstring utf8ToWide(const std::string& text, bool* valid) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::wstring out;
    out.reserve(text.size());
    bool clean = true;
    for (std::size_t index = 0; index < text.size();) {
        char32_t value = 0;
        const std::size_t length = decodeOne(bytes, text.size(), index, value);
        if (length == 0) {
            clean = false;
            out += static_cast<wchar_t>(kReplacement);
            // Only one byte is skipped, so a bad byte costs just itself: "A", 0xFF, "B" gives A,
            // U+FFFD, B.
            ++index;
        } else {
            out += static_cast<wchar_t>(value);
            index += length;
        }
    }
    if (valid != nullptr) {
        *valid = clean;
    }
    return out;
}

std::wstring utf8ToWide(const char* text, bool* valid) {
    return utf8ToWide(text == nullptr ? std::string() : std::string(text), valid);
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    appendWideAsUtf8(out, text);
    return out;
}

void appendWideAsUtf8(std::string& out, const std::wstring& text) {
    for (wchar_t character : text) {
        appendUtf8(out, static_cast<char32_t>(character));
    }
}

std::string wideToUtf16Le(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (wchar_t character : text) {
        char32_t value = static_cast<char32_t>(character);
        if (!isScalarValue(value)) {
            value = kReplacement;
        }
        if (value < 0x10000) {
            appendUtf16Unit(out, value);
        } else {
            // Above U+FFFF the value less 0x10000 splits into two 10-bit halves: U+1F600 gives
            // 0xF600, written as D83D then DE00.
            value -= 0x10000;
            appendUtf16Unit(out, 0xD800 | (value >> 10));
            appendUtf16Unit(out, 0xDC00 | (value & 0x3FF));
        }
    }
    return out;
}

std::size_t utf8BoundaryBefore(const char* text, std::size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // Step back over at most three continuation bytes to the byte that opens the last sequence.
    std::size_t start = length;
    while (start > 0 && length - start < 4 && isContinuation(bytes[start - 1])) {
        --start;
    }
    // An empty text, or one of at most three bytes that are all continuation bytes, has no lead
    // byte to judge and is kept whole.
    if (start == 0) {
        return length;
    }
    // For "ab", E2, 82 with length 4, the step back stops at index 3; the lead at 2 opens three
    // bytes, and 2 + 3 > 4, so 2 is returned.
    const std::size_t lead = start - 1;
    const std::size_t needed = sequenceLength(bytes[lead]);
    // An incomplete last sequence is dropped; anything else (complete or plainly invalid) stays,
    // and the decoder deals with invalid bytes.
    return needed > 1 && lead + needed > length ? lead : length;
}

void truncateToUtf16Units(std::wstring& text, std::size_t units) {
    std::size_t used = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A character above U+FFFF takes two UTF-16 units, and the cut falls before the first
        // character that would overrun: with units 4095 and a pair starting after 4094 units, the
        // pair is dropped.
        const std::size_t width = static_cast<char32_t>(text[index]) > 0xFFFF ? 2 : 1;
        if (used + width > units) {
            text.resize(index);
            return;
        }
        used += width;
    }
}

} // namespace vell
