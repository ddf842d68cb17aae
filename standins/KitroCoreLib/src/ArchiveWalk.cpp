#include "ArchiveWalk.h"

#include "ArchiveBytes.h"
#include "ArchiveWalkError.h"
#include "CentralHeader.h"
#include "LocalEntryEnd.h"
#include "ZipSignatures.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kitro_core {
namespace {

// The archive library recognises local and central headers, end records and zip64 end records
// where its walk lands; a data descriptor is no record to it, but its scan past unknown bytes
// stops there as well.
using namespace zip_signature;
constexpr std::size_t kSignatureBytes = 4;

constexpr std::size_t kEndRecordBytes = 22;
// The zip64 end record: the signature and its 64-bit size of the rest, then fixed fields up to 56
// bytes, then extensible data; the library reads the zip64 locator that follows it with it.
constexpr uint64_t kZip64SizeFieldEnd = 12;
constexpr uint64_t kZip64FixedBytes = 56;
constexpr uint64_t kZip64LocatorBytes = 20;
// Far above what any real archive keeps there, in its one such record; counted over all records.
constexpr uint64_t kMaxZip64ExtensibleBytes = 64 * 1024;

class RecordWalk {
public:
    RecordWalk(std::istream& in, const PackageLimits& limits) : bytes_(in), limits_(limits) {
        if (!bytes_.measured()) {
            throw ArchiveWalkError(WalkRefusal::Unseekable,
                                   "not a zip archive: it cannot be walked");
        }
    }

    // The entries of the central headers walked so far, handed over.
    std::vector<CentralEntry> takeEntries() { return std::move(entries_); }

    // The offset after the record at `at`, or nothing where the archive library stops.
    std::optional<uint64_t> step(uint64_t at) {
        char signatureBytes[kSignatureBytes];
        if (!bytes_.read(at, signatureBytes, sizeof signatureBytes)) {
            return std::nullopt;
        }
        const std::string_view signature(signatureBytes, sizeof signatureBytes);
        const bool afterScan = scanned_;
        scanned_ = false;
        if (signature == kLocalHeader) {
            char header[kLocalHeaderBytes];
            if (!bytes_.read(at, header, sizeof header)) {
                throw localHeaderPastEnd();
            }
            count(localHeaders_);
            return localEntryEnd(bytes_, at, header);
        }
        if (signature == kCentralHeader) {
            count(centralHeaders_);
            const CentralHeader header = centralHeaderAt(bytes_, at);
            entries_.push_back(header.entry);
            return header.end;
        }
        if (signature == kEndRecord) {
            char record[kEndRecordBytes];
            if (!bytes_.read(at, record, sizeof record)) {
                return std::nullopt;
            }
            count(endRecords_);
            return at + sizeof record + littleEndian16(record + 20);
        }
        if (signature == kZip64EndRecord) {
            count(zip64EndRecords_);
            return at + kZip64SizeFieldEnd + judgedZip64RecordSize(at) + kZip64LocatorBytes;
        }
        // Past bytes it does not recognise the library scans on once; unknown bytes where that
        // scan stopped make it fail.
        if (afterScan) {
            return std::nullopt;
        }
        scanned_ = true;
        return bytes_.findFirstOf(at + kSignatureBytes,
                                  {kLocalHeader, kEndRecord, kCentralHeader, kDataDescriptor});
    }

private:
    // The library allocates the declared size before it reads a byte of it, and keeps what it read
    // of every such record.
    uint64_t judgedZip64RecordSize(uint64_t at) {
        const uint64_t left = bytes_.size() - at;
        char prefix[kZip64SizeFieldEnd];
        if (left < kZip64FixedBytes || !bytes_.read(at, prefix, sizeof prefix) ||
            littleEndian64(prefix + kSignatureBytes) > left - kZip64SizeFieldEnd) {
            throw ArchiveWalkError(WalkRefusal::Zip64RecordPastEnd,
                                   "not a zip archive: a zip64 end record reaches past its end");
        }
        const uint64_t recordSize = littleEndian64(prefix + kSignatureBytes);
        const uint64_t fixedFields = kZip64FixedBytes - kZip64SizeFieldEnd;
        zip64ExtensibleBytes_ += recordSize > fixedFields ? recordSize - fixedFields : 0;
        if (zip64ExtensibleBytes_ > kMaxZip64ExtensibleBytes) {
            throw ArchiveWalkError(WalkRefusal::Zip64ExtensibleDataOverBound,
                                   "not a zip archive: a zip64 end record holds more than 64 KiB "
                                   "of extensible data");
        }
        return recordSize;
    }

    // Every record the library lands on, it keeps; an archive has no more of a kind than entries.
    void count(std::size_t& records) const {
        if (++records > limits_.maxEntries) {
            throw ArchiveWalkError(WalkRefusal::TooManyRecords, "package holds too many entries");
        }
    }

    ArchiveBytes bytes_;
    const PackageLimits& limits_;
    bool scanned_ = false;
    std::size_t localHeaders_ = 0;
    std::size_t centralHeaders_ = 0;
    std::size_t endRecords_ = 0;
    std::size_t zip64EndRecords_ = 0;
    uint64_t zip64ExtensibleBytes_ = 0;
    std::vector<CentralEntry> entries_;
};

} // namespace

std::vector<CentralEntry> walkArchiveRecords(std::istream& in, const PackageLimits& limits) {
    RecordWalk walk(in, limits);
    std::optional<uint64_t> at = 0;
    while (at) {
        at = walk.step(*at);
    }
    in.clear();
    in.seekg(0);
    return walk.takeEntries();
}

} // namespace kitro_core
