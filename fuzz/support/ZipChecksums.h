// Sets the CRC-32 of every stored (uncompressed) zip entry to that of the bytes it holds, in its
// local header and its central directory entry. The archive reader refuses an entry whose bytes do
// not match their checksum, so without this a mutation inside a stored manifest never gets past
// the reader to the code that parses the manifest.
#pragma once

#include <Poco/Checksum.h>

#include <cstdint>
#include <map>
#include <string>

namespace fuzz_support {

namespace zip_layout {
constexpr const char* kLocalHeader = "PK\x03\x04";
constexpr const char* kCentralHeader = "PK\x01\x02";
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr uint16_t kStored = 0;
constexpr uint16_t kSizesAfterData = 0x0008;
} // namespace zip_layout

inline uint32_t readLittleEndian(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t index = width; index-- > 0;) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + index]);
    }
    return value;
}

inline void writeLittleEndian32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t index = 0; index < 4; ++index) {
        bytes[at + index] = static_cast<char>((value >> (8 * index)) & 0xFF);
    }
}

inline void repairStoredChecksums(std::string& archive) {
    using namespace zip_layout;
    // The checksum written into each local header, by the header's offset.
    std::map<uint32_t, uint32_t> checksums;
    for (size_t at = archive.find(kLocalHeader, 0, 4); at != std::string::npos;
         at = archive.find(kLocalHeader, at + 4, 4)) {
        if (at + kLocalHeaderSize > archive.size() ||
            readLittleEndian(archive, at + 8, 2) != kStored ||
            (readLittleEndian(archive, at + 6, 2) & kSizesAfterData) != 0) {
            continue;
        }
        const size_t data = at + kLocalHeaderSize + readLittleEndian(archive, at + 26, 2) +
                            readLittleEndian(archive, at + 28, 2);
        const size_t size = readLittleEndian(archive, at + 18, 4);
        if (data > archive.size() || size > archive.size() - data) {
            continue;
        }
        Poco::Checksum checksum(Poco::Checksum::TYPE_CRC32);
        checksum.update(archive.data() + data, static_cast<unsigned>(size));
        writeLittleEndian32(archive, at + 14, checksum.checksum());
        checksums[static_cast<uint32_t>(at)] = checksum.checksum();
    }
    for (size_t at = archive.find(kCentralHeader, 0, 4);
         at != std::string::npos && at + kCentralHeaderSize <= archive.size();
         at = archive.find(kCentralHeader, at + 4, 4)) {
        const auto local = checksums.find(readLittleEndian(archive, at + 42, 4));
        if (local != checksums.end()) {
            writeLittleEndian32(archive, at + 16, local->second);
        }
    }
}

} // namespace fuzz_support
