/*
 * Walks a header's extra field the way the archive library does, reporting which zip64 values it
 * would take and refusing a block whose announced value lies past the field's end.
 */
#include "Zip64ExtraField.h"

#include "ArchiveBytes.h"

namespace kitro_core {
namespace {

constexpr uint16_t kZip64ExtraId = 0x0001;
// A block starts with its id and its declared size, two bytes each.
constexpr std::size_t kBlockHeadBytes = 4;
constexpr uint16_t kValueBytes = 8;

} // namespace

Zip64Values zip64ValuesOf(std::string_view extra, Zip64HeaderFields fields, WalkRefusal cutShort) {
    Zip64Values values;
    std::size_t at = 0;
    // Stops once fewer than 4 bytes remain, so trailing bytes too short for a block head are
    // ignored.
    while (at + kBlockHeadBytes <= extra.size()) {
        const uint16_t id = littleEndian16(extra.data() + at);
        uint16_t left = littleEndian16(extra.data() + at + 2);
        at += kBlockHeadBytes;
        if (id != kZip64ExtraId) {
            // A block of another kind is skipped by its declared size; if that overshoots the
            // field, the loop simply ends.
            at += left;
            continue;
        }
        values.zip64Block = true;
        // The offset moves only by the values taken, not by the block's size. For a block
        // declaring 16 bytes with only the uncompressed size marked, 8 bytes are taken and the
        // other 8 are read as the next block's head.
        for (std::size_t field = 0; field < fields.size() && left >= kValueBytes; ++field) {
            if (fields[field] != kZip64Marker) {
                continue;
            }
            if (at + kValueBytes > extra.size()) {
                throw ArchiveWalkError(cutShort,
                                       "not a zip archive: a zip64 extra field is cut short");
            }
            const uint64_t value = littleEndian64(extra.data() + at);
            values.taken[field] = value;
            // Capping keeps a value below 0xFFFFFFFF from being taken again by a later zip64
            // block.
            fields[field] = value >= kZip64Marker ? kZip64Marker : static_cast<uint32_t>(value);
            at += kValueBytes;
            left = static_cast<uint16_t>(left - kValueBytes);
        }
    }
    return values;
}

} // namespace kitro_core
