#include "FileSystemFunctions.h"

#include "CopyJournal.h"
#include "CopyReplacing.h"
#include "FileCalls.h"
#include "FileStatus.h"
#include "FileTree.h"
#include "FolderMaking.h"
#include "PathLocation.h"
#include "PathPolicy.h"
#include "ServiceLogger.h"

#include <Poco/String.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

using namespace kitro_status;
using file_calls::Descriptor;

namespace {

// Runs the work of a file function; anything it raises becomes the function's "other" code, so
// every request gets its reply.
template <class Work>
KitroStatus Guarded(KitroStatus otherFailure, Work work) {
    try {
        return work();
    } catch (...) {
        return otherFailure;
    }
}

// The path without blanks at its ends (bytes above 127 are never blanks); false when that is
// empty or not absolute: a relative path would be taken from the service's own working folder.
bool UsablePath(const std::string& path, std::string& trimmed) {
    trimmed = Poco::trim(path);
    return !trimmed.empty() && trimmed[0] == '/';
}

// The kernel refuses a path of PATH_MAX bytes or more (ENAMETOOLONG) before it looks at any of
// its names; the service answers such a path as the kernel would, before any walk, so that its
// length costs nothing.
bool TooLongForKernel(const std::string& path) {
    return path.size() >= PATH_MAX;
}

// Admits the path and resolves it once: the admission does with allowed roots, and without
// them it is resolved here, so that every test below goes through the same walk.
KitroStatus AdmitAndResolve(const PathPolicy& policy, const std::string& path,
                            ResolvedPath& resolution, KitroStatus unresolvable) {
    if (!policy.Admits(path, &resolution)) {
        return kAccessDenied;
    }
    if (resolution.written.empty() && ResolveOnce(path, resolution) != 0) {
        return unresolvable;
    }
    return kSuccess;
}

// Opens the folder of a resolved path (no link, "." or ".." in it) from "/" one folder at a
// time without following a link, and names the entry in it; the root is "." of itself. A link
// swapped in after the resolution is thus never walked through.
int OpenFolderOf(const std::string& resolved, Descriptor& folder, std::string& name) {
    const std::size_t slash = resolved.find_last_of('/');
    if (resolved == "/" || slash == std::string::npos) {
        name = ".";
        return OpenResolvedFolder("", folder);
    }
    name = resolved.substr(slash + 1);
    return OpenResolvedFolder(resolved.substr(0, slash), folder);
}

// The entry a resolved path names, itself: a link at its end is not followed.
int StatThroughWalk(const std::string& resolved, struct stat& status) {
    Descriptor folder;
    std::string name;
    const int error = OpenFolderOf(resolved, folder, name);
    return error != 0 ? error : file_calls::StatAt(folder.get(), name, status, AT_SYMLINK_NOFOLLOW);
}

// The test that CheckExists and the kind tests share: trimmed, absolute, admitted, walkable by
// the kernel, present where every link leads (a path whose form names a folder, with a final
// "/", "." or "..", present as a folder). status is that entry's.
KitroStatus Exists(const PathPolicy& policy, const std::string& path, ResolvedPath& resolution,
                   struct stat& status) {
    std::string trimmed;
    if (!UsablePath(path, trimmed)) {
        return kBadPath;
    }
    if (TooLongForKernel(trimmed)) {
        return kNotFound;
    }
    const KitroStatus admitted = AdmitAndResolve(policy, trimmed, resolution, kNotFound);
    if (admitted != kSuccess) {
        return admitted;
    }
    if (!resolution.walkable || StatThroughWalk(resolution.followed, status) != 0 ||
        (!resolution.existenceKnown && !S_ISDIR(status.st_mode))) {
        return kNotFound;
    }
    return kSuccess;
}

// Runs the existence test, then the kind test: of the entry itself (its link kept) when
// linkKept, else of where it leads.
template <class KindTest>
KitroStatus CheckKind(const PathPolicy& policy, const std::string& path, bool linkKept,
                      KindTest isOfKind, KitroStatus otherKind) {
    return Guarded(kExistenceTestFailed, [&] {
        ResolvedPath resolution;
        struct stat status {};
        const KitroStatus exists = Exists(policy, path, resolution, status);
        if (exists != kSuccess) {
            return exists;
        }
        if (linkKept && StatThroughWalk(resolution.written, status) != 0) {
            return kExistenceTestFailed; // it vanished after the existence test
        }
        return isOfKind(status.st_mode) ? kSuccess : otherKind;
    });
}

void ReportAtStart(const std::string& text) {
    SayOnStandardError(text);
    LogServiceDebug(text, __FILE__, __LINE__);
}

} // namespace

KitroStatus CheckExists(const PathPolicy& policy, const std::string& path) {
    return Guarded(kExistenceTestFailed, [&] {
        ResolvedPath resolution;
        struct stat status {};
        return Exists(policy, path, resolution, status);
    });
}

KitroStatus CheckIsDirectory(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, false, [](mode_t mode) { return S_ISDIR(mode); }, kNotADirectory);
}

KitroStatus CheckIsFile(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, false, [](mode_t mode) { return S_ISREG(mode); }, kNotAFile);
}

KitroStatus CheckIsLink(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, true, [](mode_t mode) { return S_ISLNK(mode); }, kNotALink);
}

KitroStatus CreateDirectories(const PathPolicy& policy, const std::string& path) {
    return Guarded(kCreateDirectoryFailed, [&]() -> KitroStatus {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
        }
        if (TooLongForKernel(trimmed)) {
            return CreateStatus(ENAMETOOLONG);
        }
        return CreateStatus(MakeFolders(policy, trimmed));
    });
}

KitroStatus DeletePath(const PathPolicy& policy, const std::string& path) {
    return Guarded(kDeleteFailed, [&] {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
        }
        // Not a missing path that counts as deleted: the kernel takes no path this long.
        if (TooLongForKernel(trimmed)) {
            return DeleteStatus(ENAMETOOLONG);
        }
        // The entry's folder resolved, its own name kept: a link is judged, and removed, as a
        // link.
        PathLocation location;
        int error = Locate(trimmed, LastName::kKept, location);
        if (IsMissing(error)) {
            return policy.Admits(trimmed) ? kSuccess : kAccessDenied;
        }
        if (error != 0) {
            return DeleteStatus(error);
        }
        if (!policy.Contains(location.Path()) || !policy.MayRemove(location.Path())) {
            return kAccessDenied;
        }
        Descriptor folder;
        error = OpenResolvedFolder(location.folder, folder);
        if (error == 0) {
            error = RemoveEntry(folder.get(), location.name);
        }
        return DeleteStatus(error);
    });
}

KitroStatus CopyFileReplacing(const PathPolicy& policy, const std::string& source,
                              const std::string& destination, const PeerIdentity& asker) {
    return Guarded(kCopyFailed, [&] {
        std::string from;
        std::string to;
        if (!UsablePath(source, from) || !UsablePath(destination, to)) {
            return kBadPath;
        }
        if (TooLongForKernel(from) || TooLongForKernel(to)) {
            return CopyStatus({ENAMETOOLONG, CopyStep::kOpenSource});
        }
        return CopyReplacing(policy, from, to, asker);
    });
}

KitroStatus CheckDirectoryEmpty(const PathPolicy& policy, const std::string& path) {
    return Guarded(kListFailed, [&] {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
        }
        // Used as received: blanks at its start make it a name that cannot be listed.
        if (path[0] != '/' || TooLongForKernel(path)) {
            return kListFailed;
        }
        ResolvedPath resolution;
        const KitroStatus admitted = AdmitAndResolve(policy, path, resolution, kListFailed);
        if (admitted != kSuccess) {
            return admitted;
        }
        Descriptor folder;
        Descriptor listed;
        std::string name;
        std::vector<std::string> names;
        if (!resolution.walkable || OpenFolderOf(resolution.followed, folder, name) != 0 ||
            file_calls::OpenAt(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, listed) !=
                0 ||
            file_calls::ListFolder(listed.get(), names) != 0) {
            return kListFailed;
        }
        return names.empty() ? kSuccess : kDirectoryNotEmpty;
    });
}

bool IsProcessElevated() {
    return ::geteuid() == 0;
}

void StartFileOperations(const PathPolicy& policy, const std::string& stateFolder) {
    for (const std::string& root : policy.UnusableRoots()) {
        ReportAtStart("allowed root " + root + " cannot be used; no path inside it is admitted");
    }
    if (policy.AdmitsNothing()) {
        ReportAtStart("no allowed root can be used; every path command is refused");
    }
    copy_journal::Open(stateFolder + "/pending-copies");
}
