// An entry's central header as the archive library reads it: its fixed part, then its name, extra
// field and comment, each copied whole into memory of the length the header declares; then the
// zip64 blocks of the extra field stand in for the local header's offset and the sizes.
#pragma once

#include "ArchiveBytes.h"
#include "ArchiveWalk.h"

#include <cstddef>
#include <cstdint>

namespace kitro_core {

struct CentralHeader {
    CentralEntry entry;
    // The offset after the header.
    uint64_t end = 0;
};

// The central header at `at`. Throws ArchiveWalkError (KITRO_E_PACKAGE_INVALID) when the header
// reaches past the archive's end, since the library would take the missing bytes from memory it
// never filled, or when its zip64 extra field lacks a value the library takes from it.
CentralHeader centralHeaderAt(ArchiveBytes& bytes, uint64_t at);

} // namespace kitro_core
