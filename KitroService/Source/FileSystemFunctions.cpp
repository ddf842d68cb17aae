#include "FileSystemFunctions.h"

#include "CopyJournal.h"
#include "FileCalls.h"
#include "FileTree.h"
#include "PathLocation.h"
#include "PathPolicy.h"
#include "ServiceLogger.h"

#include <Poco/String.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

bool IsAccessError(int error) {
    return error == EACCES || error == EPERM;
}

bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

KitroStatus DeleteStatus(int error) {
    if (error == 0 || error == ENOENT) {
        return kSuccess;
    }
    if (IsAccessError(error)) {
        return kAccessDenied;
    }
    if (error == ENAMETOOLONG) {
        return kBadPath;
    }
    return error == ENOSPC || error == EDQUOT ? kWriteFailed : kDeleteFailed;
}

KitroStatus CreateStatus(int error) {
    if (error == 0) {
        return kSuccess;
    }
    if (IsAccessError(error)) {
        return kAccessDenied;
    }
    if (error == ENAMETOOLONG) {
        return kBadPath;
    }
    return error == ENOENT ? kParentNotFound : kCreateDirectoryFailed;
}

KitroStatus CopyStatus(const CopyOutcome& outcome) {
    switch (outcome.error) {
    case 0:
        return kSuccess;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAccessDenied;
    case EEXIST:
        return kDestinationExists;
    case ENAMETOOLONG:
        return kBadPath;
    case ENOSPC:
    case EDQUOT:
        return kWriteFailed;
    case ENOENT:
    case ENOTDIR:
        return outcome.step == CopyStep::kOpenSource ? kNotFound : kParentNotFound;
    default:
        break;
    }
    switch (outcome.step) {
    case CopyStep::kOpenSource:
        return kOpenFailed;
    case CopyStep::kRead:
        return kReadFailed;
    case CopyStep::kCreate:
        return kCreateFailed;
    case CopyStep::kWrite:
        return kWriteFailed;
    default:
        return kCopyFailed;
    }
}

// The test that CheckExists and the kind tests share: trimmed, absolute, admitted, present.
KitroStatus Exists(const PathPolicy& policy, const std::string& path, std::string& trimmed) {
    if (!UsablePath(path, trimmed)) {
        return kBadPath;
    }
    if (!policy.Admits(trimmed)) {
        return kAccessDenied;
    }
    struct stat status {};
    return file_calls::StatAt(AT_FDCWD, trimmed, status, 0) == 0 ? kSuccess : kNotFound;
}

// Runs the existence test, then the kind test on the trimmed path.
template <class KindTest>
KitroStatus CheckKind(const PathPolicy& policy, const std::string& path, int statFlags,
                      KindTest isOfKind, KitroStatus otherKind) {
    return Guarded(kExistenceTestFailed, [&] {
        std::string trimmed;
        const KitroStatus exists = Exists(policy, path, trimmed);
        if (exists != kSuccess) {
            return exists;
        }
        struct stat status {};
        if (file_calls::StatAt(AT_FDCWD, trimmed, status, statFlags) != 0) {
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

// Where a copy goes: the destination itself, or, for a destination ending in "/", the source's
// own name inside that folder.
int LocateDestination(const std::string& source, const PathLocation& sourceLocation,
                      const std::string& destination, PathLocation& location) {
    if (destination.back() != '/') {
        return Locate(destination, LastName::kKept, location);
    }
    PathLocation folder;
    const int error = Locate(destination, LastName::kFollowed, folder);
    std::string name = LastNameOf(source);
    if (name.empty() || name == "." || name == "..") {
        name = sourceLocation.name;
    }
    location = {folder.IsRoot() ? std::string() : folder.Path(), name};
    return error;
}

// A copy's temporary entry beside its destination: removed, and its record dropped, unless it
// was renamed into place.
class TemporaryEntry {
public:
    TemporaryEntry(int folder, const std::string& resolvedFolder)
        : folder_(folder), name_(copy_journal::Begin(resolvedFolder)) {}
    ~TemporaryEntry() {
        try {
            if (!placed_) {
                RemoveEntry(folder_, name_);
            }
            copy_journal::End(name_);
        } catch (...) {
            // the record stays, and the next start removes the entry
        }
    }
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;

    const std::string& name() const { return name_; }
    int RenameTo(const std::string& name) {
        const int error = file_calls::RenameAt(folder_, name_, name);
        placed_ = error == 0;
        return error;
    }

private:
    int folder_;
    std::string name_;
    bool placed_ = false;
};

// Builds the copy under a temporary name and renames it over the destination's name.
KitroStatus CopyIntoPlace(int sourceFolder, const std::string& sourceName, int targetFolder,
                          const PathLocation& target, bool isFile) {
    TemporaryEntry temporary(targetFolder, target.folder);
    CopyOutcome outcome =
        CopyEntry(sourceFolder, sourceName, targetFolder, temporary.name(), isFile);
    if (outcome.error == 0) {
        outcome = {temporary.RenameTo(target.name), CopyStep::kOther};
    }
    return CopyStatus(outcome);
}

KitroStatus CopyReplacing(const PathPolicy& policy, const std::string& from,
                          const std::string& to) {
    // The source first: a missing source changes nothing at the destination.
    PathLocation source;
    int error = Locate(from, LastName::kFollowed, source);
    if (error != 0) {
        return CopyStatus({error, CopyStep::kOpenSource});
    }
    PathLocation target;
    error = LocateDestination(from, source, to, target);
    if (IsMissing(error)) {
        return kParentNotFound;
    }
    if (error != 0) {
        return CopyStatus({error, CopyStep::kOther});
    }
    if (!policy.Contains(source.Path()) || !policy.Contains(target.Path())) {
        return kAccessDenied;
    }
    // Never onto the source itself, nor into it.
    if (source.IsRoot() || IsAtOrUnder(target.Path(), source.Path())) {
        return kBadPath;
    }
    Descriptor sourceFolder;
    Descriptor targetFolder;
    struct stat sourceStatus {};
    if ((error = OpenResolvedFolder(source.folder, sourceFolder)) != 0 ||
        (error = file_calls::StatAt(sourceFolder.get(), source.name, sourceStatus,
                                    AT_SYMLINK_NOFOLLOW)) != 0) {
        return CopyStatus({error, CopyStep::kOpenSource});
    }
    if ((error = OpenResolvedFolder(target.folder, targetFolder)) != 0) {
        return IsMissing(error) ? kParentNotFound : CopyStatus({error, CopyStep::kOther});
    }
    const bool sourceIsFolder = S_ISDIR(sourceStatus.st_mode);
    struct stat old {};
    error = file_calls::StatAt(targetFolder.get(), target.name, old, AT_SYMLINK_NOFOLLOW);
    if (error == 0) {
        if (old.st_dev == sourceStatus.st_dev && old.st_ino == sourceStatus.st_ino) {
            return kBadPath;
        }
        if (!policy.MayRemove(target.Path())) {
            return kAccessDenied;
        }
        // A rename replaces a file by a file; any other pair needs the old one gone first.
        if (sourceIsFolder || S_ISDIR(old.st_mode)) {
            const KitroStatus deleted = DeleteStatus(RemoveEntry(targetFolder.get(), target.name));
            if (deleted != kSuccess) {
                return deleted;
            }
        }
    } else if (error != ENOENT) {
        return CopyStatus({error, CopyStep::kOther});
    }
    return CopyIntoPlace(sourceFolder.get(), source.name, targetFolder.get(), target,
                         !sourceIsFolder);
}

void ReportAtStart(const std::string& text) {
    std::fprintf(stderr, "KitroService: %s\n", text.c_str());
    LogServiceDebug(text, __FILE__, __LINE__);
}

} // namespace

KitroStatus CheckExists(const PathPolicy& policy, const std::string& path) {
    return Guarded(kExistenceTestFailed, [&] {
        std::string trimmed;
        return Exists(policy, path, trimmed);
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
        if (!policy.Admits(path)) {
            return kAccessDenied;
        }
        Descriptor folder;
        std::vector<std::string> names;
        if (file_calls::OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, folder) != 0 ||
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
