#include "CopyReplacing.h"

#include "CopyJournal.h"
#include "FileCalls.h"
#include "FileStatus.h"
#include "FileTree.h"
#include "PathLocation.h"
#include "PathPolicy.h"

#include <fcntl.h>

#include <cerrno>

using namespace kitro_status;
using file_calls::Descriptor;

namespace {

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

} // namespace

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
