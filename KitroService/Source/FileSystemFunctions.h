// The file-system work behind the service's commands. Each function takes a path as UTF-8
// text, exactly as the client sent it, and the policy that says which paths may be used; it
// answers a KitroStatus and never raises: a failure it cannot name gets its "other" code.
#pragma once

#include "KitroStatus.h"
#include "PeerIdentity.h"

#include <string>

class PathPolicy;

// Blanks (ASCII white space) at either end are dropped first by every function but
// CheckDirectoryEmpty; a path that is then empty or not absolute gives kBadPath, one the
// policy refuses kAccessDenied. A path of PATH_MAX bytes or more is answered before any walk as
// the kernel's refusal of it: not found by the tests, kBadPath from creating, deleting and
// copying, kListFailed from CheckDirectoryEmpty.
KitroStatus CheckExists(const PathPolicy& policy, const std::string& path);
KitroStatus CheckIsDirectory(const PathPolicy& policy, const std::string& path);
KitroStatus CheckIsFile(const PathPolicy& policy, const std::string& path);
// A symbolic link to something that exists.
KitroStatus CheckIsLink(const PathPolicy& policy, const std::string& path);
// Creates the directory and every missing parent, one level at a time; an existing directory
// is a success.
KitroStatus CreateDirectories(const PathPolicy& policy, const std::string& path);
// Removes a file, a link (never what it points at) or a whole directory tree, following no link
// inside it; a path that does not exist counts as deleted.
KitroStatus DeletePath(const PathPolicy& policy, const std::string& path);
// Replaces whatever is at destination by a copy of source (a directory with its content); a
// destination ending in "/" is a folder that receives the source under its own name. The copy
// is built whole beside the destination before it takes the old one's place, so a failed copy
// leaves the old destination as it was. A folder source makes the destination's missing
// folders first. For an asker that is not root, a source (or an entry inside a source folder)
// that the asker could not read itself is refused with kAccessDenied before anything changes;
// by default the asker is this process.
KitroStatus CopyFileReplacing(const PathPolicy& policy, const std::string& source,
                              const std::string& destination,
                              const PeerIdentity& asker = ProcessIdentity());
// kSuccess for an empty directory, kDirectoryNotEmpty otherwise; the path is used untrimmed.
KitroStatus CheckDirectoryEmpty(const PathPolicy& policy, const std::string& path);

// Whether the service runs with the administrator's rights.
bool IsProcessElevated();

// Readies the file functions at service start: says on standard error (and in the service log)
// which allowed roots cannot be used, and removes the temporary entries of copies that a killed
// run left behind, recording those to come in stateFolder.
void StartFileOperations(const PathPolicy& policy, const std::string& stateFolder);
