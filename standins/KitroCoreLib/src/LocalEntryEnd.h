// Where the archive library's walk over a zip archive goes on after a local entry: past the
// entry's data as its header and zip64 extra field size it, or, for an entry whose sizes follow
// its data, past the first data descriptor that gives the length scanned.
#pragma once

#include "ArchiveBytes.h"

#include <cstdint>
#include <optional>

namespace kitro_core {

// Fixed part of a local file header, signature included.
constexpr std::size_t kLocalHeaderBytes = 30;

// The offset after the local entry whose fixed header `header` was read at `at`; nothing when
// the archive ends inside the header. Throws ArchiveWalkError (KITRO_E_PACKAGE_INVALID) when no
// data descriptor fits an entry whose sizes follow its data, or for sizes no archive holds, which
// the archive library would read out of bounds or seek backwards by.
std::optional<uint64_t> localEntryEnd(ArchiveBytes& bytes, uint64_t at,
                                      const char (&header)[kLocalHeaderBytes]);

} // namespace kitro_core
