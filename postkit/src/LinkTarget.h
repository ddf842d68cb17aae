// Follows a link that stands at a log path, for appending, without ever creating or opening
// anything the link did not lead to when it was checked.
#pragma once

#include <sys/stat.h>

#include <string>

namespace postkit {

// The mode a log file gets when it is made here: at the log path, or as a dangling link's target.
constexpr mode_t kNewLogFileMode = 0644;

// Opens what the link at sPath (as lstat saw it in tLink) leads to, for appending without
// blocking. A missing target is created, as a new file in its own folder only: never through a
// further link, never over a file that appeared meanwhile. Returns the descriptor, or -1 with
// errno: EPERM for a link somebody else owns in a folder others may write, or one replaced while
// it was followed (a target created for it is removed again).
int OpenThroughLink(const std::string& sPath, const struct stat& tLink);

} // namespace postkit
