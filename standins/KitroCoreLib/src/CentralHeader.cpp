/*
 * Parses one central directory header into a CentralEntry and the offset just past it. The fixed
 * 46 bytes are read first, and the name, extra field and comment lengths in them fix where the
 * header ends. That end is checked against the archive size before the extra field is read. The
 * two sizes and the local header offset come from the fixed part unless the zip64 extra field
 * supplies them.
 */
#include "CentralHeader.h"

#include "ArchiveWalkError.h"
#include "Zip64ExtraField.h"

#include <string>

namespace kitro_core {
namespace {

// Fixed part of a central header, signature included, and offsets inside it.
constexpr std::size_t kFixedBytes = 46;
constexpr std::size_t kCompressedAt = 20, kUncompressedAt = 24, kNameLengthAt = 28,
                      kExtraLengthAt = 30, kCommentLengthAt = 32, kLocalHeaderOffsetAt = 42;

[[noreturn]] void refusePastEnd() {
    throw ArchiveWalkError(WalkRefusal::CentralHeaderPastEnd,
                           "not a zip archive: a central header reaches past its end");
}

} // namespace

CentralHeader centralHeaderAt(ArchiveBytes& bytes, uint64_t at) {
    char fixed[kFixedBytes];
    if (!bytes.read(at, fixed, sizeof fixed)) {
        refusePastEnd();
    }
    // The name is skipped, not read; only its length is needed, to find the extra field that
    // follows it.
    const uint64_t extraAt = at + kFixedBytes + littleEndian16(fixed + kNameLengthAt);
    std::string extra(littleEndian16(fixed + kExtraLengthAt), '\0');
    // The end covers name, extra field and comment; e.g. a header at 100 with lengths 10, 20 and 0
    // ends at 100 + 46 + 10 + 20 = 176.
    const uint64_t end = extraAt + extra.size() + littleEndian16(fixed + kCommentLengthAt);
    if (end > bytes.size() || !bytes.read(extraAt, extra.data(), extra.size())) {
        refusePastEnd();
    }
    const uint32_t uncompressed = littleEndian32(fixed + kUncompressedAt);
    const uint32_t compressed = littleEndian32(fixed + kCompressedAt);
    const uint32_t localHeaderOffset = littleEndian32(fixed + kLocalHeaderOffsetAt);
    // All three 32-bit values are passed in so zip64ValuesOf can decide which of them it must
    // supply.
    const Zip64Values zip64 = zip64ValuesOf(extra, {uncompressed, compressed, localHeaderOffset},
                                            WalkRefusal::CentralZip64ExtraFieldCutShort);
    CentralEntry entry;
    entry.headerAt = at;
    // A value taken from the zip64 field replaces the 32-bit one; otherwise the fixed-part value
    // stands.
    entry.uncompressedSize = zip64.taken[kUncompressedSize].value_or(uncompressed);
    entry.compressedSize = zip64.taken[kCompressedSize].value_or(compressed);
    entry.localHeaderOffset = zip64.taken[kLocalHeaderOffset].value_or(localHeaderOffset);
    return {entry, end};
}

} // namespace kitro_core
