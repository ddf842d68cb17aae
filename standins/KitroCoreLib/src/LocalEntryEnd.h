// Where the archive library's walk over a zip archive goes on after a local entry: past the
// entry's data as its header and zip64 extra field size it, or, for an entry whose sizes follow
// its data, past the first data descriptor that gives the length scanned.
#pragma once

#include "ArchiveBytes.h"
#include "ArchiveWalkError.h"

#include <cstdint>

namespace kitro_core {

// Fixed part of a local file header, signature included.
constexpr std::size_t kLocalHeaderBytes = 30;

// The offset after the local entry whose fixed header `header` was read at `at`. Throws
// ArchiveWalkError (KITRO_E_PACKAGE_INVALID) when the archive ends inside the header's name or
// extra field (the archive library reads them whole, whatever the archive holds), when no data
// descriptor fits an entry whose sizes follow its data, or for sizes no archive holds, which the
// library would read out of bounds or seek backwards by.
uint64_t localEntryEnd(ArchiveBytes& bytes, uint64_t at, const char (&header)[kLocalHeaderBytes]);

// The refusal of a local header that reaches past the archive's end.
ArchiveWalkError localHeaderPastEnd();

} // namespace kitro_core
