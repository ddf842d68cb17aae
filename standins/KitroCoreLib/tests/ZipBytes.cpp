/*
 * Builds ZIP archives byte by byte for tests. entry appends a local header followed by the data
 * stored uncompressed and remembers each entry's CRC and header offset. centralDirectory then
 * writes one central header per remembered entry and notes where the directory starts and how long
 * it is, and endRecord writes the end record from those two numbers. Calls are meant in that
 * order, and raw can insert any bytes between them. withCentralZip64Block rewrites a finished
 * archive, moving chosen fields of one central header into a zip64 extra block. Every field is
 * little-endian.
 */
#include "ZipBytes.h"

#include <Poco/Checksum.h>

#include <fstream>
#include <stdexcept>
#include <utility>

// Returns the bytes on their own, for splicing into an existing archive.
std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    appendLittleEndian(out, value, bytes);
    return out;
}

// Bytes past the eighth are written as zero because a uint64_t has only eight. For example, 0x0314
// in 2 bytes gives 0x14 then 0x03.
void appendLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(i < 8 ? (value >> (8 * i)) & 0xFF : 0);
    }
}

namespace {

// Builds the value from the highest byte down, so the bytes at at..at+count-1 read little-endian.
// bytes.at throws std::out_of_range past the end.
uint64_t fieldAt(const std::string& bytes, std::size_t at, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// The replacement has the same width as the field, so the archive length and every later offset
// stay unchanged.
void setField(std::string& bytes, std::size_t at, uint64_t value, int count) {
    bytes.replace(at, count, littleEndian(value, count));
}

// CRC-32 of the uncompressed data, which is what both headers carry.
uint32_t crcOf(const std::string& data) {
    Poco::Checksum crc(Poco::Checksum::TYPE_CRC32);
    crc.update(data);
    return crc.checksum();
}

// Version needed 2.0, no flags, stored, a fixed time and date; then CRC and the two sizes.
void appendEntryFields(std::string& out, const ZipEntry& entry, uint32_t crc) {
    // These fields follow the signature in a local header and follow the version-made-by field in
    // a central header, so both writers share them. Because data is stored, the compressed and
    // uncompressed sizes are both data.size().
    for (const auto& [value, bytes] : {std::pair<uint64_t, int>{20, 2},
                                       {0, 2},
                                       {0, 2},
                                       {0, 2},
                                       {0x5821, 2},
                                       {crc, 4},
                                       {entry.data.size(), 4},
                                       {entry.data.size(), 4},
                                       {entry.name.size(), 2},
                                       {entry.extra.size(), 2}}) {
        appendLittleEndian(out, value, bytes);
    }
}

} // namespace

ZipBytes& ZipBytes::entry(const ZipEntry& entry) {
    const uint32_t crc = crcOf(entry.data);
    // The offset is taken before anything is appended, so it points at this entry's signature.
    entries_.push_back({entry, crc, static_cast<uint32_t>(bytes_.size())});
    bytes_.append("PK\x03\x04", 4);
    appendEntryFields(bytes_, entry, crc);
    bytes_ += entry.name;
    bytes_ += entry.extra;
    bytes_ += entry.data;
    return *this;
}

ZipBytes& ZipBytes::raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

ZipBytes& ZipBytes::centralDirectory() {
    // The directory starts right after the last thing written, which may be raw bytes.
    centralAt_ = static_cast<uint32_t>(bytes_.size());
    for (const Written& written : entries_) {
        const ZipEntry& entry = written.entry;
        // Made by Unix 2.0, then the local header's fields, the comment's length, disk 0,
        // internal and external attributes, and the local header's offset.
        bytes_.append("PK\x01\x02", 4);
        appendLittleEndian(bytes_, 0x0314, 2);
        appendEntryFields(bytes_, entry, written.crc);
        appendLittleEndian(bytes_, entry.comment.size(), 2);
        appendLittleEndian(bytes_, 0, 2 + 2 + 4);
        appendLittleEndian(bytes_, written.offset, 4);
        bytes_ += entry.name;
        bytes_ += entry.extra;
        bytes_ += entry.comment;
    }
    // Together with centralAt_, this is the directory size that endRecord and
    // withCentralZip64Block use to find the headers.
    centralBytes_ = static_cast<uint32_t>(bytes_.size()) - centralAt_;
    return *this;
}

// Disk numbers are zero. The entry count is written twice, as the count on this disk and the total
// count, truncated to 16 bits.
ZipBytes& ZipBytes::endRecord(const std::string& comment) {
    bytes_.append("PK\x05\x06", 4);
    appendLittleEndian(bytes_, 0, 2 + 2);
    appendLittleEndian(bytes_, entries_.size(), 2);
    appendLittleEndian(bytes_, entries_.size(), 2);
    appendLittleEndian(bytes_, centralBytes_, 4);
    appendLittleEndian(bytes_, centralAt_, 4);
    appendLittleEndian(bytes_, comment.size(), 2);
    bytes_ += comment;
    return *this;
}

// A failed write or flush throws, so a test never goes on with a partly written archive.
void ZipBytes::writeTo(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!(out << bytes_) || !out.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// Finds the last end record and walks the central headers from the directory offset (end+16) up to
// offset plus size (end+12). A header's fixed part is 46 bytes, followed by the name, the extra
// field (length at +30) and the comment (length at +32).
std::string withCentralZip64Block(const std::string& archive, const std::string& name,
                                  unsigned deferred, std::size_t valuesHeld) {
    std::string out = archive;
    std::size_t end = out.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) {
        throw std::invalid_argument("no end record");
    }
    const std::size_t directoryEnd = fieldAt(out, end + 16, 4) + fieldAt(out, end + 12, 4);
    // Headers of other names are skipped by their full length. A walk past the data makes fieldAt
    // throw.
    for (std::size_t at = fieldAt(out, end + 16, 4); at < directoryEnd;) {
        const auto nameLength = static_cast<std::size_t>(fieldAt(out, at + 28, 2));
        const auto extraLength = static_cast<std::size_t>(fieldAt(out, at + 30, 2));
        if (out.compare(at + 46, nameLength, name) != 0) {
            at += 46 + nameLength + extraLength + fieldAt(out, at + 32, 2);
            continue;
        }
        // In the order of the block: uncompressed size, compressed size, local header offset.
        constexpr std::pair<unsigned, std::size_t> kFieldsAt[] = {{kDeferUncompressedSize, 24},
                                                                  {kDeferCompressedSize, 20},
                                                                  {kDeferLocalHeaderOffset, 42}};
        std::string values;
        for (const auto& [field, fieldOffset] : kFieldsAt) {
            if ((deferred & field) != 0) {
                values += littleEndian(fieldAt(out, at + fieldOffset, 4), 8);
                setField(out, at + fieldOffset, 0xFFFFFFFF, 4);
            }
        }
        // The block declares the length of all moved values but keeps only the first valuesHeld of
        // them. For example, deferring the uncompressed size and the offset with valuesHeld 1
        // gives a block that declares 16 bytes but holds 8, for 12 bytes in all.
        const std::string block =
            littleEndian(1, 2) + littleEndian(values.size(), 2) + values.substr(0, 8 * valuesHeld);
        // The block replaces any existing extra field, and the header's extra length is updated to
        // match.
        out.replace(at + 46 + nameLength, extraLength, block);
        setField(out, at + 30, block.size(), 2);
        // Only bytes before the end record grew, so the end record moves by the growth and the
        // directory size grows by the same amount, while the directory offset stays put.
        end = end + block.size() - extraLength;
        setField(out, end + 12, fieldAt(out, end + 12, 4) + block.size() - extraLength, 4);
        return out;
    }
    // Thrown when no central header has exactly this name.
    throw std::invalid_argument("no central header of " + name);
}

// The zip64 end record signature followed by its 8-byte size field and nothing else, for appending
// to an archive.
std::string zip64RecordClaimingExabytes() {
    return std::string("PK\x06\x06", 4) + std::string(8, '\x06');
}
