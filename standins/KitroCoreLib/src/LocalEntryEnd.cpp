#include "LocalEntryEnd.h"

#include "ArchiveWalkError.h"
#include "ZipSignatures.h"

#include <limits>
#include <string>

namespace kitro_core {
namespace {

using zip_signature::kDataDescriptor;
// A 32-bit size field holding this value says "see the zip64 extra field".
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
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
// the extra field replaces a header size of 0xFFFFFFFF (uncompressed first) and sets that header
// field to the new value, capped at 0xFFFFFFFF; after a zip64 block the library reads on at the
// first value it did not take, other blocks it skips whole.
EntrySizes sizesOf(const char (&header)[kLocalHeaderBytes], const std::string& extra,
                   bool sizesFollowData) {
    uint32_t headerCompressed = littleEndian32(header + kCompressedAt);
    uint32_t headerUncompressed = littleEndian32(header + kUncompressedAt);
    EntrySizes sizes;
    if (!sizesFollowData) {
        sizes.compressed = headerCompressed;
        sizes.uncompressed = headerUncompressed;
    }
    const auto takeZip64Value = [&extra](std::size_t& at, uint16_t& left) {
        if (at + 8 > extra.size()) {
            throw ArchiveWalkError(WalkRefusal::Zip64ExtraFieldCutShort,
                                   "not a zip archive: a zip64 extra field is cut short");
        }
        const uint64_t value = littleEndian64(extra.data() + at);
        at += 8;
        left = static_cast<uint16_t>(left - 8);
        return value;
    };
    const auto capped = [](uint64_t value) {
        return value >= kZip64Marker ? kZip64Marker : static_cast<uint32_t>(value);
    };
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t id = littleEndian16(extra.data() + at);
        uint16_t left = littleEndian16(extra.data() + at + 2);
        at += 4;
        if (id != kZip64ExtraId) {
            at += left;
            continue;
        }
        sizes.zip64Extra = true;
        if (left >= 8 && headerUncompressed == kZip64Marker) {
            sizes.uncompressed = takeZip64Value(at, left);
            headerUncompressed = capped(sizes.uncompressed);
        }
        if (left >= 8 && headerCompressed == kZip64Marker) {
            sizes.compressed = takeZip64Value(at, left);
            headerCompressed = capped(sizes.compressed);
        }
    }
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

std::optional<uint64_t> localEntryEnd(ArchiveBytes& bytes, uint64_t at,
                                      const char (&header)[kLocalHeaderBytes]) {
    const uint16_t method = littleEndian16(header + kMethodAt);
    const bool sizesFollowData = (method == kStored || method == kDeflated) &&
                                 (littleEndian16(header + kFlagsAt) & kSizesFollowDataFlag) != 0;
    const uint64_t extraAt = at + kLocalHeaderBytes + littleEndian16(header + kNameLengthAt);
    std::string extra(littleEndian16(header + kExtraLengthAt), '\0');
    if (!bytes.read(extraAt, extra.data(), extra.size())) {
        return std::nullopt;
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
