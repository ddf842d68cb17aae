// Conversions of SoString between its UTF-8 contents and UTF-16 units.
#include "VoObjects/SoString.h"

#include <cstring>
#include <limits>
#include <vector>

namespace VoObjects {

namespace {

constexpr int32_t kMaxMeasuredUnits = 65536;
constexpr char32_t kReplacement = 0xFFFD;

int32_t countUnits(const char16_t* units, int32_t count) {
    if (units == nullptr) {
        return 0;
    }
    if (count >= 0) {
        return count;
    }
    int32_t n = 0;
    while (n < kMaxMeasuredUnits && units[n] != 0) {
        ++n;
    }
    return n;
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the UTF-8 form of a code point taken from UTF-16, which never exceeds 0x10FFFF.
void encodeUtf8(char32_t cp, std::vector<char>& out) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Number of bytes of the sequence that `lead` begins; 0 for a byte that cannot begin one.
int sequenceLength(uint8_t lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead < 0xC0) {
        return 0;
    }
    if (lead < 0xE0) {
        return 2;
    }
    if (lead < 0xF0) {
        return 3;
    }
    if (lead < 0xF8) {
        return 4;
    }
    return lead < 0xFC ? 5 : 6;
}

// The payload bits of a lead byte for a sequence of `length` bytes.
char32_t leadPayload(uint8_t lead, int length) {
    static constexpr uint8_t kMasks[] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    return lead & kMasks[length];
}

} // namespace

SoString::SoString(const char16_t* units, int32_t count) {
    const int32_t n = countUnits(units, count);
    // Each unit yields at most three bytes; a size beyond 32 bits is refused.
    if (static_cast<int64_t>(n) * 3 + 128 > std::numeric_limits<int32_t>::max()) {
        assign("", 0);
        return;
    }
    std::vector<char> bytes;
    bytes.reserve(static_cast<size_t>(n) * 3);
    for (int32_t i = 0; i < n; ++i) {
        char32_t cp = units[i];
        if (isHighSurrogate(cp) && i + 1 < n && isLowSurrogate(units[i + 1])) {
            cp = ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00) + 0x10000;
            ++i;
        }
        encodeUtf8(cp, bytes);
    }
    assign(bytes.data(), static_cast<int32_t>(bytes.size()));
}

int32_t SoString::toUtf16(char16_t* buffer, int32_t capacity) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data_);
    int32_t position = 0;
    int32_t written = 0;
    int32_t converted = 0;
    bool stopped = false;
    while (converted < capacity) {
        const uint8_t lead = bytes[position];
        if (lead == 0) {
            stopped = true;
            break;
        }
        const int length = sequenceLength(lead);
        char32_t cp = kReplacement;
        bool cutShort = false;
        if (length == 0) {
            ++position; // a stray continuation byte: go on at the next byte
        } else {
            cp = leadPayload(lead, length);
            for (int k = 1; k < length; ++k) {
                // The terminating zero ends a sequence early; nothing after it is read.
                const uint8_t next = bytes[position + k];
                if (next == 0) {
                    cutShort = true;
                    break;
                }
                cp = (cp << 6) | (next & 0x3F);
            }
            if (cutShort) {
                cp = kReplacement;
            } else {
                position += length;
            }
        }
        if (cp == 0) {
            // A zero decoded from a longer sequence ends the text as the terminator would.
            stopped = true;
            break;
        }
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            buffer[written++] = static_cast<char16_t>((cp >> 10) + 0xD7C0);
            buffer[written++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            buffer[written++] = static_cast<char16_t>(cp > 0x10FFFF ? kReplacement : cp);
        }
        ++converted;
        if (cutShort) {
            stopped = converted < capacity;
            break;
        }
    }
    if (stopped) {
        buffer[written++] = 0;
    }
    return written;
}

} // namespace VoObjects
