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

// A walk from "/" through names, reading each one as a link once. Each name is read and opened
// from a descriptor of the entry reached so far and appended to the text in place, so a name
// costs the same however deep the walk is.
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
    // The entry that resolved names, opened without following a link; below a missing name, the
    // folder that exists.
    file_calls::Descriptor at;
    // The folder that holds at when a name led there: where what exists ends below a file.
    file_calls::Descriptor holder;
    // Whether a name that is missing, or lies below what is no folder, ends the walk with its
    // errno, as it ends a resolution of every link.
    bool strict = false;
};

// Whether the opened entry is a folder.
bool IsFolder(const file_calls::Descriptor& entry) {
    struct stat status {};
    return file_calls::Stat(entry.get(), status) == 0 && S_ISDIR(status.st_mode);
}

// A path whose form names a folder: a final "/", or a last name of "." or "..".
bool NamesAFolder(const std::string& path) {
    const std::string last = LastNameOf(path);
    return !path.empty() && (path.back() == '/' || last == "." || last == "..");
}

// Puts the walk at "/", as a walk starts and an absolute link's target does.
int StartAtRoot(Walk& walk) {
    walk.resolved.clear();
    walk.holder = file_calls::Descriptor();
    return file_calls::OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, walk.at);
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

void AppendName(std::string& resolved, const std::string& name) {
    resolved += '/';
    resolved += name;
}

// "..": the kernel leaves a folder only, and then for the folder that holds it.
int WalkToParent(Walk& walk) {
    const bool fromFolder = !walk.belowMissing && IsFolder(walk.at);
    if (walk.strict && !fromFolder) {
        return ENOTDIR;
    }
    walk.resolved.erase(std::min(walk.resolved.rfind('/'), walk.resolved.size()));
    if (!fromFolder) {
        walk.walkable = false;
        if (walk.belowMissing) {
            walk.belowMissing = walk.resolved.size() > walk.existingLength;
        } else {
            // Only a name leads to what is no folder, so its holder is known.
            walk.at = std::move(walk.holder);
        }
        return 0;
    }
    file_calls::Descriptor parent;
    const int error = file_calls::OpenAt(walk.at.get(), "..", O_PATH | O_DIRECTORY, parent);
    walk.at = std::move(parent);
    walk.holder = file_calls::Descriptor();
    return error;
}

// A name that is not there, or lies below a file: what exists ends at the folder reached so
// far, or at the file's folder.
void WalkIntoMissing(Walk& walk, const std::string& name, bool belowFile) {
    walk.missing = walk.belowMissing = true;
    if (belowFile) {
        walk.existingLength = std::min(walk.resolved.rfind('/'), walk.resolved.size());
        walk.at = std::move(walk.holder);
    } else {
        walk.existingLength = walk.resolved.size();
    }
    AppendName(walk.resolved, name);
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
        int error = 0;
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            error = WalkToParent(walk);
        } else if (walk.belowMissing) {
            AppendName(walk.resolved, name);
        } else {
            std::string target;
            error = file_calls::ReadLinkAt(walk.at.get(), name, target);
            file_calls::Descriptor next;
            if (error == EINVAL) {
                // Not a link: the walk goes on inside the entry itself.
                error = file_calls::OpenAt(walk.at.get(), name, O_PATH | O_NOFOLLOW, next);
            }
            if ((error == ENOENT || error == ENOTDIR) && !walk.strict) {
                WalkIntoMissing(walk, name, error == ENOTDIR);
                error = 0;
            } else if (error == 0 && next.valid()) {
                walk.holder = std::move(walk.at);
                walk.at = std::move(next);
                AppendName(walk.resolved, name);
            } else if (error == 0) {
                // A link that leads nowhere is judged by where it leads, not by its own name:
                // what it names may lie anywhere, and creating through it would land there.
                if (++walk.linksFollowed > kMostLinksFollowed) {
                    return ELOOP;
                }
                if (!target.empty() && target[0] == '/') {
                    error = StartAtRoot(walk);
                }
                error = error != 0 ? error : WalkNames(walk, target);
                if (error == 0 && walk.strict && NamesAFolder(target) && !IsFolder(walk.at)) {
                    error = ENOTDIR;
                }
            }
        }
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

// A walk from "/" that ends at the first name that cannot be resolved, through the first limit
// names; count tells how many of them it passed.
int WalkStrictly(const std::vector<std::string>& names, std::size_t limit, Walk& walk,
                 std::size_t& count) {
    walk = {};
    walk.strict = true;
    int error = StartAtRoot(walk);
    for (count = 0; error == 0 && count < limit; ++count) {
        error = WalkNames(walk, names[count]);
        if (error != 0) {
            return error;
        }
    }
    return error;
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
    walk.at = std::move(folder);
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
        const int error = ResolveExisting(path, resolved);
        location = Split(resolved);
        return error;
    }
    const std::size_t slash = path.find_last_of('/', end);
    const int error = ResolveExisting(slash == 0 ? "/" : path.substr(0, slash), resolved);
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
    int error = StartAtRoot(walk);
    if (error != 0) {
        return error;
    }
    if (plainLastName) {
        error = WalkNames(walk, written.substr(0, written.size() - name.size()));
        resolution.written = walk.resolved + "/" + name;
    } else {
        error = WalkNames(walk, written);
        resolution.written = RootForEmpty(walk.resolved);
    }
    if (error == 0 && parentNames) {
        walk = {};
        error = StartAtRoot(walk);
        error = error != 0 ? error : WalkNames(walk, path);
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

int ResolveExisting(const std::string& path, std::string& resolved) {
    Walk walk;
    walk.strict = true;
    int error = StartAtRoot(walk);
    error = error != 0 ? error : WalkNames(walk, path);
    if (error == 0 && NamesAFolder(path) && !IsFolder(walk.at)) {
        error = ENOTDIR;
    }
    resolved = RootForEmpty(walk.resolved);
    return error;
}

int ResolveLeadingNames(const std::vector<std::string>& names, std::size_t& count,
                        std::string& resolved) {
    Walk walk;
    int error = WalkStrictly(names, names.size(), walk, count);
    if (error == ENOENT) {
        // The walk went on into the missing name's links: the names before it, once more.
        std::size_t walked = 0;
        error = WalkStrictly(names, count, walk, walked);
    }
    resolved = RootForEmpty(walk.resolved);
    return error;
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
