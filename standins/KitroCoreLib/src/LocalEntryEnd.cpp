#include "LocalEntryEnd.h"

#include "ArchiveWalkError.h"
#include "Zip64ExtraField.h"
#include "ZipSignatures.h"

#include <limits>
#include <string>

namespace kitro_core {
namespace {

using zip_signature::kDataDescriptor;
constexpr uint16_t kSizesFollowDataFlag = 0x0008;
constexpr uint16_t kStored = 0, kDeflated = 8;

// Offsets inside the local file header.
constexpr std::size_t kFlagsAt = 6, kMethodAt = 8, kCompressedAt = 18, kUncompressedAt = 22,
                      kNameLengthAt = 26, kExtraLengthAt = 28;

// An entry's sizes as the archive library holds them after reading its local header.
struct EntrySizes {
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    bool zip64Extra = false;
};

// Follows the library: sizes come from the header unless they follow the data; a zip64 block of
// the extra field replaces a header size of 0xFFFFFFFF.
EntrySizes sizesOf(const char (&header)[kLocalHeaderBytes], const std::string& extra,
                   bool sizesFollowData) {
    const uint32_t headerCompressed = littleEndian32(header + kCompressedAt);
    const uint32_t headerUncompressed = littleEndian32(header + kUncompressedAt);
    const Zip64Values zip64 = zip64ValuesOf(extra, {headerUncompressed, headerCompressed, 0},
                                            WalkRefusal::Zip64ExtraFieldCutShort);
    EntrySizes sizes;
    sizes.compressed =
        zip64.taken[kCompressedSize].value_or(sizesFollowData ? 0 : headerCompressed);
    sizes.uncompressed =
        zip64.taken[kUncompressedSize].value_or(sizesFollowData ? 0 : headerUncompressed);
    sizes.zip64Extra = zip64.zip64Block;
    return sizes;
}

// The offset of the data descriptor that ends an entry whose data starts at `dataStart`: the
// first descriptor signature whose compressed size, plus the signature's 4 bytes, equals the
// length scanned to the signature's end (in 32-bit arithmetic for the short descriptor).
std::optional<uint64_t> dataDescriptorAt(ArchiveBytes& bytes, uint64_t dataStart, bool wide) {
    for (auto at = bytes.find(dataStart, kDataDescriptor); at;
         at = bytes.find(*at + kDataDescriptor.size(), kDataDescriptor)) {
        char fields[20];
        if (!bytes.read(*at + kDataDescriptor.size(), fields, wide ? 20 : 12)) {
            return std::nullopt;
        }
        const uint64_t scanned = *at + kDataDescriptor.size() - dataStart;
        const uint64_t declared = wide ? littleEndian64(fields + 4) + 4
                                       : static_cast<uint32_t>(littleEndian32(fields + 4) + 4);
        if (declared == scanned) {
            return at;
        }
    }
    return std::nullopt;
}

} // namespace

ArchiveWalkError localHeaderPastEnd() {
    return ArchiveWalkError(WalkRefusal::LocalHeaderPastEnd,
                            "not a zip archive: a local header reaches past its end");
}

uint64_t localEntryEnd(ArchiveBytes& bytes, uint64_t at, const char (&header)[kLocalHeaderBytes]) {
    const uint16_t method = littleEndian16(header + kMethodAt);
    const bool sizesFollowData = (method == kStored || method == kDeflated) &&
                                 (littleEndian16(header + kFlagsAt) & kSizesFollowDataFlag) != 0;
    const uint64_t extraAt = at + kLocalHeaderBytes + littleEndian16(header + kNameLengthAt);
    std::string extra(littleEndian16(header + kExtraLengthAt), '\0');
    if (extraAt + extra.size() > bytes.size() || !bytes.read(extraAt, extra.data(), extra.size())) {
        throw localHeaderPastEnd();
    }
    const EntrySizes sizes = sizesOf(header, extra, sizesFollowData);
    const uint64_t dataStart = extraAt + extra.size();
    if (!sizesFollowData) {
        // The library skips the data with a signed seek: a larger size would move it backwards.
        if (sizes.compressed > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            throw ArchiveWalkError(WalkRefusal::EntrySizeOutOfRange,
                                   "not a zip archive: an entry's size is out of range");
        }
        return dataStart + sizes.compressed;
    }
    // The scan reads a zip64 descriptor whenever the entry needs zip64; what follows it, the
    // library reads as a zip64 descriptor only when the entry had a zip64 extra field.
    const bool scansWide = sizes.zip64Extra || at >= kZip64Marker ||
                           sizes.compressed >= kZip64Marker || sizes.uncompressed >= kZip64Marker;
    const auto descriptor = dataDescriptorAt(bytes, dataStart, scansWide);
    if (!descriptor) {
        // The library would fail too, after a scan of its own a byte at a time.
        throw ArchiveWalkError(WalkRefusal::DataDescriptorMissing,
                               "not a zip archive: an entry's data descriptor is missing");
    }
    return *descriptor + (sizes.zip64Extra ? 24 : 16);
}

} // namespace kitro_core
