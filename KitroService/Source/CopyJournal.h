// The record of copies in progress: each copy is built under a private temporary name beside
// its destination, and that name is written down here first, so that the leftovers of a
// service that was killed mid-copy can be removed when it starts again.
#pragma once

#include <string>

namespace copy_journal {

// Uses folder (made 0700 when missing) for the records from now on, after removing every
// temporary entry that an earlier run left behind. Called once at start, before requests are
// served; without it copies still work but are not recorded.
void Open(const std::string& folder);

// A new temporary name for an entry of the resolved folder, recorded before it is used.
std::string Begin(const std::string& folder);
// Forgets the temporary name once it is renamed into place or removed.
void End(const std::string& temporaryName);

// Whether a name is one of the temporary names that Begin gives.
bool IsTemporaryName(const std::string& name);

} // namespace copy_journal
