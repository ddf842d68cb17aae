// What the archive library takes from the zip64 blocks of a header's extra field. Its local and
// central readers read the field alike: block after block, a block of another kind skipped whole;
// in a zip64 block (id 0x0001) they take in turn the value of each header field that holds
// 0xFFFFFFFF, while the block's declared size has 8 bytes left, and read on right after the last
// value taken, so a block's other bytes (and all of a block declaring fewer than 8) are read as
// the next block. A taken value replaces its header field, capped at 0xFFFFFFFF, so a later zip64
// block takes it again only when it was that large. A disk number they never read.
#pragma once

#include "ArchiveWalkError.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kitro_core {

// A 32-bit header field holding this value says "see the zip64 extra field".
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// The header fields a zip64 block stands in for, in the order the library takes their values. A
// local header has no offset field: its reader is given 0 there, which never defers.
enum Zip64Field : std::size_t { kUncompressedSize, kCompressedSize, kLocalHeaderOffset };
using Zip64HeaderFields = std::array<uint32_t, 3>;

struct Zip64Values {
    // The value the library holds for each field where a zip64 block replaced the header's.
    std::array<std::optional<uint64_t>, 3> taken;
    // Whether the extra field holds a zip64 block at all.
    bool zip64Block = false;
};

// Reads `extra` as the library does for a header with `fields`. Throws ArchiveWalkError
// (`cutShort`, KITRO_E_PACKAGE_INVALID) where the library would take a value that the extra field
// does not hold, reading the memory after its copy of the field instead.
Zip64Values zip64ValuesOf(std::string_view extra, Zip64HeaderFields fields, WalkRefusal cutShort);

} // namespace kitro_core
