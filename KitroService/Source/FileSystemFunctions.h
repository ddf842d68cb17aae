// The file-system work behind the service's commands. Each function takes a path as UTF-8
// text, exactly as the client sent it, and answers a KitroStatus; none of them raises for a
// failure of the file system that it knows how to name.
#pragma once

#include "KitroStatus.h"

#include <string>

// Blanks (ASCII white space) at either end are dropped first by every function but
// CheckDirectoryEmpty; an empty path gives kBadPath.
KitroStatus CheckExists(const std::string& path);
KitroStatus CheckIsDirectory(const std::string& path);
KitroStatus CheckIsFile(const std::string& path);
// A symbolic link to something that exists.
KitroStatus CheckIsLink(const std::string& path);
// Creates the directory and every missing parent; an existing directory is a success.
KitroStatus CreateDirectories(const std::string& path);
// Removes a file, a link (never what it points at) or a whole directory tree; a path that does
// not exist counts as deleted.
KitroStatus DeletePath(const std::string& path);
// Replaces whatever is at destination by a copy of source (a directory with its content).
KitroStatus CopyFileReplacing(const std::string& source, const std::string& destination);
// kSuccess for an empty directory, kDirectoryNotEmpty otherwise; the path is used untrimmed.
KitroStatus CheckDirectoryEmpty(const std::string& path);

// Whether the service runs with the administrator's rights.
bool IsProcessElevated();
