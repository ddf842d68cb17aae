// Where a path given by a client leads: its links resolved once into a folder path without
// links, and the entry's own name in that folder; the single walk that finds both where a path
// is written and where it leads; and the walk that opens a resolved folder again without
// following any link.
#pragma once

#include "FileCalls.h"

#include <string>
#include <vector>

struct PathLocation {
    // Resolved and absolute; empty for "/" itself.
    std::string folder;
    // The entry's own name; empty for "/" itself.
    std::string name;

    bool IsRoot() const { return name.empty(); }
    // The folder and the name joined; "/" for the root.
    std::string Path() const;
};

enum class LastName {
    kKept,     // a link named by the path is the entry itself
    kFollowed, // the entry is where every link leads
};

// Resolves an absolute path as realpath does, every link followed (40 at most), "." and ".."
// taken where they lead, in time linear in the names walked, those of link targets included;
// answers 0 or the errno of the first name that cannot be resolved (ENOENT, ENOTDIR, ELOOP,
// EACCES, ...).
int ResolveExisting(const std::string& path, std::string& resolved);

// Resolves names from "/" one after another, as ResolveExisting would resolve each longer path
// of them, and stops at the first whose path does not exist: count tells how many resolved,
// and resolved where they lead. Answers 0 unless a failure other than a missing name ends it.
int ResolveLeadingNames(const std::vector<std::string>& names, std::size_t& count,
                        std::string& resolved);

// Resolves an absolute path; answers 0 or the errno of the resolution (ENOENT when the folder,
// or a followed entry, does not exist). A final "/" or a last name of "." or ".." makes the last
// name followed.
int Locate(const std::string& path, LastName last, PathLocation& location);

// Both places an absolute path names, found in one walk that reads each link once.
struct ResolvedPath {
    // The path as written: its folder's links followed, its own name kept ("." and ".." taken
    // as written). No final "/"; "/" for the root.
    std::string written;
    // Where the path leads once every link is followed. Names past the first missing one are
    // joined as written.
    std::string followed;
    // Whether the entry that followed names exists; only known for a path whose last name is a
    // plain name without a final "/", since otherwise it must also be a folder.
    bool existenceKnown = false;
    bool exists = false;
    // Whether the kernel can walk the path as written: false when a ".." follows a name that is
    // missing or is no folder, or the path is too long for the kernel, even where followed
    // exists. Only the existence and kind tests heed it; admission judges such a path by where
    // it would lead once the missing name is made.
    bool walkable = true;
};

// Resolves an absolute path as ResolvedPath describes; answers 0 or the errno of a failed
// resolution (ELOOP for too many links; a missing name is no failure). A path without ".." whose
// folder exists is resolved by the kernel in one open of that folder; others by the walk.
int ResolveOnce(const std::string& path, ResolvedPath& resolution);

// Opens a resolved folder from "/" with O_PATH, following no link (in one call where the kernel
// can refuse links on the way, else one component at a time), so a link swapped in after the
// resolution is never walked through (answers ELOOP or ENOTDIR).
int OpenResolvedFolder(const std::string& folder, file_calls::Descriptor& opened);

// Whether the resolved path is the folder or lies under it.
bool IsAtOrUnder(const std::string& path, const std::string& folder);

// The last name of a path as written (final "/" dropped); empty for "/".
std::string LastNameOf(const std::string& path);
