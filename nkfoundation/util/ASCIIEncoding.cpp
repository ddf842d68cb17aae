/*
 * Gives every encoding its shared description and length helpers, and implements US-ASCII with its
 * process-wide instance. The length helpers call Encode or Decode with no buffer, so they only
 * count. US-ASCII encodes one UTF-16 unit as one byte.
 */
#include "nkfoundation/data/INKStringAppender.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/INKEncoding.h"

namespace nkfoundation::util {

void INKEncoding::Describe(data::INKStringAppender& appender) const {
    data::AppendWholeString(appender, Name());
}

std::size_t INKEncoding::EncodedLength(const char16_t* units, std::size_t count,
                                       uint8_t replacement) const {
    std::size_t bytes = 0;
    // With a null buffer, capacity is ignored and every unit is counted.
    Encode(units, count, replacement, nullptr, 0, &bytes);
    return bytes;
}

std::size_t INKEncoding::DecodedLength(const uint8_t* bytes, std::size_t count) const {
    std::size_t units = 0;
    Decode(bytes, count, nullptr, 0, &units);
    return units;
}

std::size_t ASCII::Encode(const char16_t* units, std::size_t count, uint8_t replacement,
                          uint8_t* buffer, std::size_t capacity, std::size_t* bytesOut) const {
    std::size_t i = 0;
    for (; i < count; ++i) {
        // With a buffer, encoding stops when it is full. For example, "abcd" with capacity 3
        // answers 3.
        if (buffer != nullptr && i == capacity) {
            break;
        }
        uint8_t byte = replacement;
        if (units[i] <= 127) {
            byte = static_cast<uint8_t>(units[i]);
        } else if (replacement == 0) {
            break;
        }
        if (buffer != nullptr) {
            buffer[i] = byte;
        }
    }
    *bytesOut = i;
    return i;
}

std::size_t ASCII::Decode(const uint8_t* bytes, std::size_t count, char16_t* buffer,
                          std::size_t capacity, std::size_t* unitsOut) const {
    std::size_t n = count;
    // Bytes are copied unchecked, so values 128–255 become the units of the same value. Without a
    // buffer, the count is all bytes.
    if (buffer != nullptr) {
        n = count < capacity ? count : capacity;
        for (std::size_t i = 0; i < n; ++i) {
            buffer[i] = bytes[i];
        }
    }
    *unitsOut = n;
    return n;
}

data::INKString* ASCII::Name() const {
    return data::MakeLiteral("US-ASCII");
}

ASCII* ASCIIEncoding() {
    // The instance is built on first use and never destroyed, so the pointer stays valid during
    // static teardown.
    static const base::Immortal<ASCII> instance;
    return instance.get();
}

} // namespace nkfoundation::util
