#include "FileSystemFunctions.h"

#include "CopyJournal.h"
#include "CopyReplacing.h"
#include "FileCalls.h"
#include "FileStatus.h"
#include "FileTree.h"
#include "PathLocation.h"
#include "PathPolicy.h"
#include "ServiceLogger.h"

#include <Poco/String.h>

#include <fcntl.h>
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

// The test that CheckExists and the kind tests share: trimmed, absolute, admitted, present.
// With allowed roots the admission resolved the path, and that resolution answers the rest.
KitroStatus Exists(const PathPolicy& policy, const std::string& path, std::string& trimmed,
                   ResolvedPath& resolution) {
    if (!UsablePath(path, trimmed)) {
        return kBadPath;
    }
    if (!policy.Admits(trimmed, &resolution)) {
        return kAccessDenied;
    }
    if (resolution.existenceKnown) {
        return resolution.exists ? kSuccess : kNotFound;
    }
    struct stat status {};
    return file_calls::StatAt(AT_FDCWD, trimmed, status, 0) == 0 ? kSuccess : kNotFound;
}

// Runs the existence test, then the kind test: of the entry itself (its link kept) with
// AT_SYMLINK_NOFOLLOW, else of where it leads.
template <class KindTest>
KitroStatus CheckKind(const PathPolicy& policy, const std::string& path, int statFlags,
                      KindTest isOfKind, KitroStatus otherKind) {
    return Guarded(kExistenceTestFailed, [&] {
        std::string trimmed;
        ResolvedPath resolution;
        const KitroStatus exists = Exists(policy, path, trimmed, resolution);
        if (exists != kSuccess) {
            return exists;
        }
        struct stat status {};
        const bool linkKept = (statFlags & AT_SYMLINK_NOFOLLOW) != 0;
        const int error =
            resolution.followed.empty()
                ? file_calls::StatAt(AT_FDCWD, trimmed, status, statFlags)
                : file_calls::StatAt(AT_FDCWD, linkKept ? resolution.written : resolution.followed,
                                     status, AT_SYMLINK_NOFOLLOW);
        if (error != 0) {
            return kExistenceTestFailed; // it vanished after the existence test
        }
        return isOfKind(status.st_mode) ? kSuccess : otherKind;
    });
}

// The names of an absolute path, without empty names and ".".
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = slash + 1;
    }
    return names;
}

std::string JoinNames(const std::vector<std::string>& names, std::size_t count,
                      std::string path = "/") {
    for (std::size_t i = 0; i < count; ++i) {
        path += (path.back() == '/' ? "" : "/") + names[i];
    }
    return path;
}

void ReportAtStart(const std::string& text) {
    SayOnStandardError(text);
    LogServiceDebug(text, __FILE__, __LINE__);
}

} // namespace

KitroStatus CheckExists(const PathPolicy& policy, const std::string& path) {
    return Guarded(kExistenceTestFailed, [&] {
        std::string trimmed;
        ResolvedPath resolution;
        return Exists(policy, path, trimmed, resolution);
    });
}

KitroStatus CheckIsDirectory(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, 0, [](mode_t mode) { return S_ISDIR(mode); }, kNotADirectory);
}

KitroStatus CheckIsFile(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, 0, [](mode_t mode) { return S_ISREG(mode); }, kNotAFile);
}

KitroStatus CheckIsLink(const PathPolicy& policy, const std::string& path) {
    return CheckKind(
        policy, path, AT_SYMLINK_NOFOLLOW, [](mode_t mode) { return S_ISLNK(mode); }, kNotALink);
}

KitroStatus CreateDirectories(const PathPolicy& policy, const std::string& path) {
    return Guarded(kCreateDirectoryFailed, [&]() -> KitroStatus {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
        }
        // The deepest folder on the way that exists, its links resolved once.
        const std::vector<std::string> names = NamesOf(trimmed);
        std::size_t existing = names.size();
        std::string resolved;
        for (;; --existing) {
            const int error = file_calls::ResolveAll(JoinNames(names, existing), resolved);
            if (error == 0) {
                break;
            }
            if (error != ENOENT || existing == 0) {
                return CreateStatus(error);
            }
        }
        if (existing == names.size()) {
            if (!policy.Admits(trimmed)) {
                return kAccessDenied;
            }
            struct stat status {};
            const bool folder =
                file_calls::StatAt(AT_FDCWD, resolved, status, 0) == 0 && S_ISDIR(status.st_mode);
            return folder ? kSuccess : kCreateDirectoryFailed;
        }
        std::vector<std::string> missing(names.begin() + existing, names.end());
        for (const std::string& name : missing) {
            if (name == "..") {
                return kParentNotFound; // a folder that is not there cannot be left by ".."
            }
        }
        if (!policy.Contains(JoinNames(missing, missing.size(), resolved))) {
            return kAccessDenied;
        }
        // One level at a time, each opened without following a link before the next is made.
        Descriptor folder;
        int error = OpenResolvedFolder(resolved, folder);
        for (std::size_t i = 0; error == 0 && i < missing.size(); ++i) {
            error = file_calls::MakeFolderAt(folder.get(), missing[i], 0777);
            Descriptor next;
            if (error == 0 || error == EEXIST) {
                error = file_calls::OpenAt(folder.get(), missing[i],
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW, next);
            }
            folder = std::move(next);
        }
        return CreateStatus(error);
    });
}

KitroStatus DeletePath(const PathPolicy& policy, const std::string& path) {
    return Guarded(kDeleteFailed, [&] {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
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
                              const std::string& destination) {
    return Guarded(kCopyFailed, [&] {
        std::string from;
        std::string to;
        if (!UsablePath(source, from) || !UsablePath(destination, to)) {
            return kBadPath;
        }
        return CopyReplacing(policy, from, to);
    });
}

KitroStatus CheckDirectoryEmpty(const PathPolicy& policy, const std::string& path) {
    return Guarded(kListFailed, [&] {
        std::string trimmed;
        if (!UsablePath(path, trimmed)) {
            return kBadPath;
        }
        // Used as received: blanks at its start make it a name that cannot be listed.
        if (path[0] != '/') {
            return kListFailed;
        }
        ResolvedPath resolution;
        if (!policy.Admits(path, &resolution)) {
            return kAccessDenied;
        }
        // Where the admission resolved the path, that folder is the one listed.
        const bool resolved = !resolution.followed.empty();
        Descriptor folder;
        std::vector<std::string> names;
        if (file_calls::OpenAt(AT_FDCWD, resolved ? resolution.followed : path,
                               O_RDONLY | O_DIRECTORY | (resolved ? O_NOFOLLOW : 0), folder) != 0 ||
            file_calls::ListFolder(folder.get(), names) != 0) {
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
