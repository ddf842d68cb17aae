/*
 * Converts between UTF-16 units and UTF-8 bytes, and checks UTF-8 for well-formedness. Each loop
 * copies ASCII runs directly and passes any other character to a per-character step; DecodeOne is
 * the step shared by decoding and checking. Encode and Decode measure without writing when the
 * buffer is null. They stop at a truncated end or a full buffer and return the input consumed, so
 * a caller can resume from there.
 */
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/INKEncoding.h"

#include <algorithm>

namespace nkfoundation::util {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;

bool IsContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Trailing bytes announced by a lead byte of 0xC0 and above.
std::size_t AnnouncedTrailBytes(uint8_t lead) {
    // For example, 0xC3 announces 1 trailing byte, 0xE2 announces 2 and 0xF0 announces 3. F8-FB
    // and FC-FF still announce 4 and 5, so a lead of that kind followed by continuation bytes is
    // consumed as one replacement.
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    return lead < 0xFC ? 4 : 5;
}

// Whether a second byte keeps a sequence of a valid lead (C2-F4) shortest and within U+10FFFF.
bool SecondByteInRange(uint8_t lead, uint8_t second) {
    // With E0, a second byte below A0 would make an overlong three-byte form, and with F0 a second
    // byte below 90 an overlong four-byte one. With F4, a second byte above 8F goes past U+10FFFF.
    // ED is not checked, so surrogate forms pass here.
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// How many of the first limit units, or bytes, are ASCII.
template <class Unit>
std::size_t AsciiRunAt(const Unit* units, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && units[n] < 0x80) {
        ++n;
    }
    return n;
}

// What one step of decoding found at the current position.
struct Step {
    enum Kind { kValue, kInvalid, kIncomplete } kind;
    std::size_t consumed;
    uint32_t value;
};

Step DecodeOne(const uint8_t* bytes, std::size_t available) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return {Step::kValue, 1, lead};
    }
    if (lead < 0xC2) { // a stray continuation byte, or C0/C1 which only start overlong forms
        return {Step::kInvalid, 1, kReplacementChar};
    }
    const std::size_t trail = AnnouncedTrailBytes(lead);
    const bool validLead = lead <= 0xF4;
    // The lead keeps 7 - trail - 1 payload bits. For C3 A9: 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 =
    // 0xE9.
    uint32_t value = lead & (0x3F >> trail);
    for (std::size_t i = 1; i <= trail; ++i) {
        // A sequence cut off by the end of the input consumes nothing, so callers can stop before
        // it and resume once more bytes arrive.
        if (i == available) {
            return {Step::kIncomplete, 0, 0};
        }
        const uint8_t next = bytes[i];
        if (!IsContinuation(next) || (validLead && i == 1 && !SecondByteInRange(lead, next))) {
            // Only the lead is consumed, so the byte that broke the sequence is examined again as
            // a possible lead.
            return {Step::kInvalid, 1, kReplacementChar};
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (!validLead) { // F5-FF: beyond U+10FFFF or longer than UTF-8 allows
        value = kReplacementChar;
    }
    return {Step::kValue, trail + 1, value};
}

} // namespace

std::size_t UTF8::Encode(const char16_t* units, std::size_t count, uint8_t /*replacement*/,
                         uint8_t* buffer, std::size_t capacity, std::size_t* bytesOut) const {
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < count) {
        // A run of ASCII (most paths and names) goes one byte per unit, without the checks below.
        const std::size_t room = buffer != nullptr ? capacity - written : count - i;
        const std::size_t run = AsciiRunAt(units + i, std::min(count - i, room));
        if (buffer != nullptr) {
            for (std::size_t k = 0; k < run; ++k) {
                buffer[written + k] = static_cast<uint8_t>(units[i + k]);
            }
        }
        i += run;
        written += run;
        if (i == count) {
            break;
        }
        uint32_t value = units[i];
        std::size_t used = 1;
        // A high unit followed by a low one forms one code point. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600, which is written as four bytes. Any other unit is encoded as
        // its own value.
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            used = 2;
        }
        const std::size_t size = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (buffer != nullptr) {
            // A character that does not fit writes none of its bytes, and the returned count
            // covers only the units fully encoded.
            if (capacity - written < size) {
                break;
            }
            uint8_t* out = buffer + written;
            switch (size) {
            case 1:
                out[0] = static_cast<uint8_t>(value);
                break;
            case 2:
                out[0] = static_cast<uint8_t>(0xC0 | (value >> 6));
                out[1] = static_cast<uint8_t>(0x80 | (value & 0x3F));
                break;
            case 3:
                out[0] = static_cast<uint8_t>(0xE0 | (value >> 12));
                out[1] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | (value & 0x3F));
                break;
            default:
                out[0] = static_cast<uint8_t>(0xF0 | (value >> 18));
                out[1] = static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F));
                out[2] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
                out[3] = static_cast<uint8_t>(0x80 | (value & 0x3F));
                break;
            }
        }
        written += size;
        i += used;
    }
    *bytesOut = written;
    return i;
}

std::size_t UTF8::Decode(const uint8_t* bytes, std::size_t count, char16_t* buffer,
                         std::size_t capacity, std::size_t* unitsOut) const {
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < count) {
        // A run of ASCII (most paths and names) gives one unit per byte, without the checks below.
        const std::size_t room = buffer != nullptr ? capacity - written : count - i;
        const std::size_t run = AsciiRunAt(bytes + i, std::min(count - i, room));
        if (buffer != nullptr) {
            for (std::size_t k = 0; k < run; ++k) {
                buffer[written + k] = bytes[i + k];
            }
        }
        i += run;
        written += run;
        if (i == count) {
            break;
        }
        const Step step = DecodeOne(bytes + i, count - i);
        // The returned byte count stops before the truncated sequence.
        if (step.kind == Step::kIncomplete) {
            break;
        }
        // Values above U+FFFF need a pair. 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D = D83D
        // and 0xDC00 + 0x200 = DE00.
        const std::size_t size = step.value > 0xFFFF ? 2 : 1;
        if (buffer != nullptr) {
            if (capacity - written < size) {
                break;
            }
            if (size == 2) {
                const uint32_t v = step.value - 0x10000;
                buffer[written] = static_cast<char16_t>(0xD800 + (v >> 10));
                buffer[written + 1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            } else {
                buffer[written] = static_cast<char16_t>(step.value);
            }
        }
        written += size;
        i += step.consumed;
    }
    *unitsOut = written;
    return i;
}

bool IsWellFormedUTF8(const uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        i += AsciiRunAt(bytes + i, count - i);
        if (i == count) {
            break;
        }
        const Step step = DecodeOne(bytes + i, count - i);
        const bool surrogate = step.value >= 0xD800 && step.value <= 0xDFFF;
        // Rejects bytes that gave a replacement and a truncated end. It also rejects leads F5-FF,
        // which DecodeOne reports as values, and ED A0-BF forms decoding to U+D800-U+DFFF.
        if (step.kind != Step::kValue || bytes[i] > 0xF4 || surrogate) {
            return false;
        }
        i += step.consumed;
    }
    return true;
}

data::INKString* UTF8::Name() const {
    return data::MakeLiteral("UTF-8");
}

UTF8* UTF8Encoding() {
    static const base::Immortal<UTF8> instance;
    return instance.get();
}

} // namespace nkfoundation::util
