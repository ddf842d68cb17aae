#include "CopyReplacing.h"

#include "CopyJournal.h"
#include "FileCalls.h"
#include "FileStatus.h"
#include "FileTree.h"
#include "FolderMaking.h"
#include "PathLocation.h"
#include "PathPolicy.h"
#include "PeerReadCheck.h"
#include "ServiceLogger.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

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

// The folder a destination lies in as written: itself when it ends in "/", else the path
// without its last name.
std::string DestinationFolder(const std::string& destination) {
    if (destination.back() == '/') {
        return destination;
    }
    const std::size_t slash = destination.find_last_of('/');
    return slash == 0 ? "/" : destination.substr(0, slash);
}

// An entry beside the destination under a private name recorded in the copy journal: a copy
// being built, the old destination once the copy took its place, or the old destination moved
// aside. When it goes it is removed and its record dropped, unless it was renamed away or is
// kept; a removal that fails is logged and leaves the record, so the next start removes it.
class PrivateEntry {
public:
    PrivateEntry(int folder, const std::string& resolvedFolder, std::string name)
        : folder_(folder), resolvedFolder_(resolvedFolder), name_(std::move(name)) {}
    ~PrivateEntry() {
        try {
            Settle();
        } catch (...) {
            // the record stays, and the next start deals with the entry
        }
    }
    PrivateEntry(const PrivateEntry&) = delete;
    PrivateEntry& operator=(const PrivateEntry&) = delete;

    const std::string& name() const { return name_; }
    // Renames the entry to name (replacing what may be there); nothing is left under the
    // private name afterwards.
    int RenameTo(const std::string& name) {
        const int error = file_calls::RenameAt(folder_, name_, name);
        gone_ = error == 0;
        return error;
    }
    // Leaves the entry and its record as they are.
    void Keep() { kept_ = true; }

private:
    void Settle() {
        if (kept_) {
            return;
        }
        const int error = gone_ ? 0 : RemoveEntry(folder_, name_);
        if (error != 0 && error != ENOENT) {
            LogServiceDebug("CopyFile could not remove " + resolvedFolder_ + "/" + name_ + ": " +
                                std::strerror(error) + "; the next start removes it",
                            __FILE__, __LINE__);
            return;
        }
        copy_journal::End(name_);
    }

    int folder_;
    std::string resolvedFolder_;
    std::string name_;
    bool gone_ = false;
    bool kept_ = false;
};

// Puts the complete copy in the place of the existing entry name where the file system cannot
// exchange two entries: the old one is moved aside, the copy renamed into place, and the old one
// moved back when that fails.
int PlaceByMovingAside(int folder, const std::string& resolvedFolder, PrivateEntry& copy,
                       const std::string& name) {
    PrivateEntry aside(folder, resolvedFolder, copy_journal::BeginAside(resolvedFolder, name));
    int error = file_calls::RenameAt(folder, name, aside.name());
    if (error != 0) {
        return error;
    }
    error = copy.RenameTo(name);
    if (error != 0 && aside.RenameTo(name) != 0) {
        aside.Keep(); // recorded: the next start moves it back
    }
    return error;
}

// Puts the complete copy in the place of the entry name: a rename where there is nothing to
// replace or a file replaces a file, else an exchange with the old entry, which is then
// removed under the copy's temporary name. Answers 0 once the copy is in place, even when the
// old entry could not be removed.
int PlaceCopy(int folder, const std::string& resolvedFolder, PrivateEntry& copy,
              const std::string& name, bool exchange) {
    if (!exchange) {
        return copy.RenameTo(name);
    }
    const int error = file_calls::ExchangeAt(folder, copy.name(), name);
    if (error == ENOENT) {
        return copy.RenameTo(name); // the old entry went meanwhile
    }
    if (error == EINVAL || error == ENOSYS) {
        return PlaceByMovingAside(folder, resolvedFolder, copy, name);
    }
    return error;
}

// Where a folder source goes when the destination's folders do not exist yet: they are made
// first, inside the policy's roots, unless they would lie inside the source.
int MakeDestinationFolders(const PathPolicy& policy, const std::string& destination,
                           const PathLocation& source) {
    const std::string folder = DestinationFolder(destination);
    ResolvedPath planned;
    if (ResolveOnce(folder, planned) == 0 && IsAtOrUnder(planned.followed, source.Path())) {
        return EINVAL;
    }
    return MakeFolders(policy, folder);
}

} // namespace

KitroStatus CopyReplacing(const PathPolicy& policy, const std::string& from, const std::string& to,
                          const PeerIdentity& asker) {
    // The source first: a missing or unreadable source changes nothing at the destination.
    PathLocation source;
    int error = Locate(from, LastName::kFollowed, source);
    if (error != 0) {
        return CopyStatus({error, CopyStep::kOpenSource});
    }
    if (!policy.Contains(source.Path())) {
        return kAccessDenied;
    }
    if (source.IsRoot()) {
        return kBadPath;
    }
    Descriptor sourceFolder;
    struct stat sourceStatus {};
    if ((error = OpenResolvedFolder(source.folder, sourceFolder)) != 0 ||
        (error = file_calls::StatAt(sourceFolder.get(), source.name, sourceStatus,
                                    AT_SYMLINK_NOFOLLOW)) != 0) {
        return CopyStatus({error, CopyStep::kOpenSource});
    }
    const bool sourceIsFolder = S_ISDIR(sourceStatus.st_mode);
    EntrySet readable;
    CopyOptions options{!sourceIsFolder, nullptr};
    if (!asker.IsRoot()) {
        const CopyOutcome judged = CheckPeerMayRead(asker, source.folder, source.name, readable);
        if (judged.error != 0) {
            return CopyStatus(judged);
        }
        options.readable = &readable;
    }

    PathLocation target;
    error = LocateDestination(from, source, to, target);
    if (IsMissing(error) && sourceIsFolder) {
        error = MakeDestinationFolders(policy, to, source);
        if (error == EINVAL) {
            return kBadPath;
        }
        if (error != 0) {
            return CopyStatus({error, CopyStep::kCreate});
        }
        error = LocateDestination(from, source, to, target);
    }
    if (IsMissing(error)) {
        return kParentNotFound;
    }
    if (error != 0) {
        return CopyStatus({error, CopyStep::kOther});
    }
    if (!policy.Contains(target.Path())) {
        return kAccessDenied;
    }
    // Never onto the source itself, nor into it.
    if (IsAtOrUnder(target.Path(), source.Path())) {
        return kBadPath;
    }
    Descriptor targetFolder;
    if ((error = OpenResolvedFolder(target.folder, targetFolder)) != 0) {
        return IsMissing(error) ? kParentNotFound : CopyStatus({error, CopyStep::kOther});
    }
    struct stat old {};
    error = file_calls::StatAt(targetFolder.get(), target.name, old, AT_SYMLINK_NOFOLLOW);
    const bool replacing = error == 0;
    if (replacing) {
        if (old.st_dev == sourceStatus.st_dev && old.st_ino == sourceStatus.st_ino) {
            return kBadPath;
        }
        if (!policy.MayRemove(target.Path())) {
            return kAccessDenied;
        }
    } else if (error != ENOENT) {
        return CopyStatus({error, CopyStep::kOther});
    }

    PrivateEntry copy(targetFolder.get(), target.folder, copy_journal::Begin(target.folder));
    CopyOutcome outcome =
        CopyEntry(sourceFolder.get(), source.name, targetFolder.get(), copy.name(), options);
    if (outcome.error == 0) {
        // A rename replaces a file by a file at once; any other pair is exchanged.
        const bool exchange = replacing && (sourceIsFolder || S_ISDIR(old.st_mode));
        outcome = {PlaceCopy(targetFolder.get(), target.folder, copy, target.name, exchange),
                   CopyStep::kOther};
    }
    return CopyStatus(outcome);
}
