// The service's names for the failures of the file functions: each operation's errno values
// mapped to its KitroStatus codes.
#pragma once

#include "FileTree.h"
#include "KitroStatus.h"

// A folder or entry that is not there (ENOENT, or ENOTDIR on the way).
bool IsMissing(int error);

// For removing an entry: one that is already gone counts as removed.
KitroStatus DeleteStatus(int error);
// For making folders.
KitroStatus CreateStatus(int error);
// For copying, by the step that failed.
KitroStatus CopyStatus(const CopyOutcome& outcome);
