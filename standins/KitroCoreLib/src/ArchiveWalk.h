// A check the package reader runs before the archive library parses a package. That library
// walks the archive from its first byte over record lengths and holds whatever a record declares:
// a zip64 end record's extensible data it allocates and copies whole, and every entry it indexes.
// This walk follows the same records over their lengths alone and refuses, before that library
// reads anything, what it would hold too much of. Bytes that merely look like a record (inside
// entry data, comments or extra fields) are never judged, since the library never reads them as
// one.
#pragma once

#include "PackageLimits.h"

#include <cstdint>
#include <istream>
#include <vector>

namespace kitro_core {

// An entry as the archive library holds it after reading its central header, the header's zip64
// values applied.
struct CentralEntry {
    // Where the central header starts.
    uint64_t headerAt = 0;
    uint64_t localHeaderOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
};

// Walks the archive in `in` from its start and throws ArchiveWalkError, a CoreError that names
// its reason, (KITRO_E_PACKAGE_INVALID) when a zip64 end record the walk lands on reaches past
// the end, or such records hold more than 64 KiB of extensible data together, when an entry's
// size is one no archive holds, when no data descriptor fits an entry whose sizes follow its
// data, when a central header reaches past the end or its zip64 extra field lacks a value the
// library reads, or when the stream cannot seek; and (KITRO_E_PACKAGE_TOO_LARGE) when any kind
// of record appears more often than `limits` allow entries. Like the library, the walk scans
// past bytes it does not recognise once, to the next record or data descriptor signature, and
// stops where the library stops or fails: what lies beyond, the library never reads. Leaves the
// stream cleared at its start, and gives the entries of the central headers it landed on, in
// their order.
std::vector<CentralEntry> walkArchiveRecords(std::istream& in, const PackageLimits& limits);

} // namespace kitro_core
