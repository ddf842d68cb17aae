// Writes zip archives record by record, every entry stored, so that a test can place bytes
// exactly: inside entry data, extra fields and comments, or between the records themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;
    std::string data;
    std::string extra;   // the same in the local and the central header
    std::string comment; // in the central header
};

class ZipBytes {
public:
    // A local header and the entry's data.
    ZipBytes& entry(const ZipEntry& entry);
    // Bytes where the next record would start.
    ZipBytes& raw(const std::string& bytes);
    // One central header for each entry written so far.
    ZipBytes& centralDirectory();
    // The end record of the central directory last written, with an archive comment.
    ZipBytes& endRecord(const std::string& comment = "");

    const std::string& bytes() const { return bytes_; }
    void writeTo(const std::filesystem::path& file) const;

private:
    struct Written {
        ZipEntry entry;
        uint32_t crc;
        uint32_t offset;
    };
    std::string bytes_;
    std::vector<Written> entries_;
    uint32_t centralAt_ = 0;
    uint32_t centralBytes_ = 0;
};

// `value` as `bytes` little-endian bytes (zeros past its eighth).
std::string littleEndian(uint64_t value, int bytes);
void appendLittleEndian(std::string& out, uint64_t value, int bytes);

// A central header's 32-bit fields that can say "see the zip64 extra field" (0xFFFFFFFF); a zip64
// block holds their values in this order.
enum Zip64Deferred : unsigned {
    kDeferUncompressedSize = 1,
    kDeferCompressedSize = 2,
    kDeferLocalHeaderOffset = 4,
};

// `archive` with the central header of entry `name` deferring the `deferred` fields to a zip64
// block that becomes its whole extra field: the block declares all their values and holds the
// first `valuesHeld` of them. The end record's directory size follows the change.
std::string withCentralZip64Block(const std::string& archive, const std::string& name,
                                  unsigned deferred, std::size_t valuesHeld);

// "PK\x06\x06" and a declared size of the rest of the record far beyond any file: the 12 bytes
// that start a zip64 end record the archive library would try to allocate.
std::string zip64RecordClaimingExabytes();
