#include "PathLocation.h"

#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int kMostLinksFollowed = 40;

// A walk from "/" through names, reading each one as a link once.
struct Walk {
    std::string resolved; // no final "/"; empty for the root
    bool missing = false; // a name on the way did not exist
    // Below a missing name, later names are joined as written, until a ".." climbs back to the
    // folder that exists (the first existingLength bytes of resolved): from there links are
    // followed again, as the kernel would once the missing part is made.
    bool belowMissing = false;
    std::size_t existingLength = 0;
    // Whether the kernel could walk the names so far: it climbs out of a folder only, so a ".."
    // after a missing name, a file or a link that leads nowhere ends its walk.
    bool walkable = true;
    int linksFollowed = 0;
};

// Whether a resolved path is a folder reached through no link; "" is the root.
bool IsFolderWithoutLinks(const std::string& resolved) {
    file_calls::Descriptor folder;
    return resolved.empty() || OpenResolvedFolder(resolved, folder) == 0;
}

// Pushes the names of path onto the stack of names still to walk, the first name on top.
void PushNames(const std::string& path, std::vector<std::string>& pending) {
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start) {
            pending.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        end = slash;
    }
}

// Walks the names of path from the walk's current point: each existing name is read once as a
// link; a link is replaced by where its target leads (walked from "/" when absolute); ".."
// leaves the folder reached so far, which holds no link.
int WalkNames(Walk& walk, const std::string& path) {
    std::vector<std::string> pending;
    PushNames(path, pending);
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            walk.walkable =
                walk.walkable && !walk.belowMissing && IsFolderWithoutLinks(walk.resolved);
            walk.resolved.erase(std::min(walk.resolved.rfind('/'), walk.resolved.size()));
            walk.belowMissing = walk.belowMissing && walk.resolved.size() > walk.existingLength;
            continue;
        }
        std::string next = walk.resolved + "/" + name;
        if (walk.belowMissing) {
            walk.resolved = std::move(next);
            continue;
        }
        std::string target;
        const int error = file_calls::ReadLinkAt(AT_FDCWD, next, target);
        if (error == EINVAL || error == ENOENT || error == ENOTDIR) {
            // Not a link, or not there (nor is anything below it): below a file, what exists
            // ends at the file's folder.
            if (error != EINVAL) {
                walk.missing = walk.belowMissing = true;
                walk.existingLength = error == ENOTDIR
                                          ? std::min(walk.resolved.rfind('/'), walk.resolved.size())
                                          : walk.resolved.size();
            }
            walk.resolved = std::move(next);
            continue;
        }
        if (error != 0) {
            return error;
        }
        if (++walk.linksFollowed > kMostLinksFollowed) {
            return ELOOP;
        }
        Walk throughLink = walk;
        if (!target.empty() && target[0] == '/') {
            throughLink.resolved.clear();
        }
        if (const int linkError = WalkNames(throughLink, target)) {
            return linkError;
        }
        // A link that leads nowhere is judged by where it leads, not by its own name: what it
        // names may lie anywhere, and creating through it would land there.
        walk = std::move(throughLink);
    }
    return 0;
}

std::string RootForEmpty(const std::string& resolved) {
    return resolved.empty() ? "/" : resolved;
}

bool HoldsParentName(const std::string& path) {
    for (std::size_t at = path.find(".."); at != std::string::npos; at = path.find("..", at + 1)) {
        const bool startsName = at == 0 || path[at - 1] == '/';
        const bool endsName = at + 2 == path.size() || path[at + 2] == '/';
        if (startsName && endsName) {
            return true;
        }
    }
    return false;
}

// The absolute path with "." dropped and each ".." taking away the name before it, as written.
std::string LexicallyNormal(const std::string& path) {
    std::vector<std::string> pending;
    PushNames(path, pending);
    std::vector<std::string> kept;
    for (auto name = pending.rbegin(); name != pending.rend(); ++name) {
        if (*name == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (*name != ".") {
            kept.push_back(*name);
        }
    }
    std::string normal;
    for (const std::string& name : kept) {
        normal += "/" + name;
    }
    return RootForEmpty(normal);
}

// Splits a resolved path (no "//", no final "/" but for the root) into folder and name.
PathLocation Split(const std::string& resolved) {
    const std::size_t slash = resolved.find_last_of('/');
    if (resolved == "/" || slash == std::string::npos) {
        return {};
    }
    return {resolved.substr(0, slash), resolved.substr(slash + 1)};
}

// What ResolveThroughKernel answers when it cannot tell, so that the walk decides.
constexpr int kUndecided = -1;

// Where the folder that descriptor names lies, as the kernel records it; false when that cannot
// be told (no /proc, a folder removed meanwhile, one outside this process's root).
bool FolderOfDescriptor(int descriptor, std::string& folder) {
    static constexpr char kDeleted[] = " (deleted)";
    constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
    if (file_calls::ReadLinkAt(AT_FDCWD, "/proc/self/fd/" + std::to_string(descriptor), folder) !=
            0 ||
        folder.empty() || folder[0] != '/') {
        return false;
    }
    return folder.size() < kDeletedLength ||
           folder.compare(folder.size() - kDeletedLength, kDeletedLength, kDeleted) != 0;
}

// An absolute folder path, ending in "/", written the one way the kernel would give it back:
// no empty name and no ".".
bool IsWrittenPlainly(const std::string& folderPath) {
    return !folderPath.empty() && folderPath[0] == '/' &&
           folderPath.find("//") == std::string::npos &&
           folderPath.find("/./") == std::string::npos;
}

// The common case of ResolveOnce, a path without ".." whose last name is plain, in a few calls
// whatever its depth: the kernel opens the folder following every link and tells where it
// landed, and only the last name is read as a link. Answers kUndecided when a name on the way
// is missing or the kernel's answer is not to be had; the walk then resolves the path.
int ResolveThroughKernel(const std::string& path, const std::string& name,
                         ResolvedPath& resolution) {
    const std::string folderPath = path.substr(0, path.size() - name.size());
    file_calls::Descriptor folder;
    std::string resolved;
    if (IsWrittenPlainly(folderPath) &&
        file_calls::OpenWithoutLinks(folderPath, O_PATH | O_DIRECTORY, folder) == 0) {
        // No link on the way: the folder lies where its path says.
        resolved = folderPath.substr(0, folderPath.size() - 1);
    } else if (file_calls::OpenAt(AT_FDCWD, folderPath, O_PATH | O_DIRECTORY, folder) != 0 ||
               !FolderOfDescriptor(folder.get(), resolved)) {
        return kUndecided;
    }
    if (resolved == "/") {
        resolved.clear();
    }
    resolution.written = resolved + "/" + name;
    std::string target;
    const int error = file_calls::ReadLinkAt(folder.get(), name, target);
    if (error == EINVAL || error == ENOENT) {
        // Not a link, or not there.
        resolution.followed = resolution.written;
        resolution.exists = error == EINVAL;
        return 0;
    }
    if (error != 0) {
        return kUndecided;
    }
    Walk walk;
    walk.resolved = std::move(resolved);
    if (const int linkError = WalkNames(walk, name)) {
        return linkError;
    }
    resolution.followed = RootForEmpty(walk.resolved);
    resolution.exists = !walk.missing;
    resolution.walkable = walk.walkable;
    return 0;
}

} // namespace

std::string PathLocation::Path() const {
    return IsRoot() ? "/" : folder + "/" + name;
}

std::string LastNameOf(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::string();
    }
    const std::size_t slash = path.find_last_of('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - slash);
}

int Locate(const std::string& path, LastName last, PathLocation& location) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        location = {};
        return 0;
    }
    const std::string name = LastNameOf(path);
    std::string resolved;
    if (last == LastName::kFollowed || end + 1 < path.size() || name == "." || name == "..") {
        const int error = file_calls::ResolveAll(path, resolved);
        location = Split(resolved);
        return error;
    }
    const std::size_t slash = path.find_last_of('/', end);
    const int error = file_calls::ResolveAll(slash == 0 ? "/" : path.substr(0, slash), resolved);
    if (error != 0) {
        return error;
    }
    location.folder = resolved == "/" ? std::string() : resolved;
    location.name = name;
    return 0;
}

int ResolveOnce(const std::string& path, ResolvedPath& resolution) {
    resolution = {};
    const std::string name = LastNameOf(path);
    const bool plainLastName = !name.empty() && name != "." && name != ".." && path.back() != '/';
    // As written, ".." leaves the folder named before it, whatever links lead there. Without
    // "..", the walk to the path's folder is also the first part of the walk to where it leads.
    const bool parentNames = HoldsParentName(path);
    // The kernel takes no path of PATH_MAX bytes or more, wherever its names would lead.
    const bool kernelTakesIt = path.size() < PATH_MAX;
    if (plainLastName && !parentNames && kernelTakesIt) {
        const int decided = ResolveThroughKernel(path, name, resolution);
        if (decided != kUndecided) {
            resolution.existenceKnown = decided == 0;
            return decided;
        }
        resolution = {};
    }
    const std::string written = parentNames ? LexicallyNormal(path) : path;
    Walk walk;
    int error = 0;
    if (plainLastName) {
        error = WalkNames(walk, written.substr(0, written.size() - name.size()));
        resolution.written = walk.resolved + "/" + name;
    } else {
        error = WalkNames(walk, written);
        resolution.written = RootForEmpty(walk.resolved);
    }
    if (error == 0 && parentNames) {
        walk = {};
        error = WalkNames(walk, path);
    } else if (error == 0 && plainLastName) {
        error = WalkNames(walk, name);
    }
    if (error != 0) {
        return error;
    }
    resolution.followed = RootForEmpty(walk.resolved);
    resolution.existenceKnown = plainLastName;
    resolution.exists = !walk.missing;
    resolution.walkable = walk.walkable && kernelTakesIt;
    return 0;
}

int OpenResolvedFolder(const std::string& folder, file_calls::Descriptor& opened) {
    // In one call where the kernel offers it, which refuses any link on the way just as the
    // walk below does.
    int error = file_calls::OpenWithoutLinks(folder.empty() ? "/" : folder, O_PATH | O_DIRECTORY,
                                             opened);
    if (error != ENOSYS && error != EPERM) {
        return error;
    }
    constexpr int kWalk = O_PATH | O_DIRECTORY | O_NOFOLLOW;
    error = file_calls::OpenAt(AT_FDCWD, "/", kWalk, opened);
    std::size_t start = 1;
    while (error == 0 && start < folder.size()) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        file_calls::Descriptor next;
        error = file_calls::OpenAt(opened.get(), folder.substr(start, slash - start), kWalk, next);
        opened = std::move(next);
        start = slash + 1;
    }
    return error;
}

bool IsAtOrUnder(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}
