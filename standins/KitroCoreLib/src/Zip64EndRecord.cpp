#include "Zip64EndRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kitro_core {
namespace {

constexpr char kSignature[] = {'P', 'K', '\x06', '\x06'};
// The signature and the little-endian 64-bit size of the rest of the record.
constexpr std::size_t kPrefixBytes = sizeof kSignature + 8;
// The fixed part of the record, which the archive library reads whatever the file holds.
constexpr uint64_t kFixedRecordBytes = 56;

uint64_t littleEndian64(const char* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

} // namespace

bool declaresZip64EndBeyondItsEnd(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const auto total = static_cast<uint64_t>(in.tellg());
    in.seekg(0);
    std::vector<char> window(64 * 1024 + kPrefixBytes);
    std::size_t carried = 0;
    uint64_t windowStart = 0;
    bool found = false;
    while (!found) {
        in.read(window.data() + carried, static_cast<std::streamsize>(window.size() - carried));
        const std::size_t filled = carried + static_cast<std::size_t>(in.gcount());
        const bool atEnd = !in;
        std::size_t at = 0;
        for (; !found && at + sizeof kSignature <= filled; ++at) {
            if (!atEnd && at + kPrefixBytes > filled) {
                break; // looked at again with the next read
            }
            if (std::memcmp(window.data() + at, kSignature, sizeof kSignature) != 0) {
                continue;
            }
            const uint64_t recordStart = windowStart + at;
            found = total - recordStart < kFixedRecordBytes ||
                    littleEndian64(window.data() + at + sizeof kSignature) >
                        total - recordStart - kPrefixBytes;
        }
        if (atEnd) {
            break;
        }
        carried = filled - at;
        std::memmove(window.data(), window.data() + at, carried);
        windowStart += at;
    }
    in.clear();
    in.seekg(0);
    return found;
}

} // namespace kitro_core
