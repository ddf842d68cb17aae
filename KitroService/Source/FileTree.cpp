/*
 * Removes and copies whole trees below an open folder descriptor, going by name with the *At calls
 * and following no link. Removal tries an unlink first and goes into a folder only when that fails
 * with EISDIR, emptying the folder before removing it. Copying looks at each entry's own kind and
 * hands it to the file, link or folder copier. The folder copier recurses through CopyAny with one
 * shared CopyWalk, which carries the options, the depth and the identity of the copy's top. Both
 * walks stop below kMostFolderLevels and answer the first failure they meet.
 */
#include "FileTree.h"

#include "FileCalls.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

using file_calls::Descriptor;

namespace {

constexpr int kReadFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
constexpr mode_t kPermissionBits = 0777; // never set-uid, set-gid or sticky
constexpr std::size_t kCopyBuffer = 64 * 1024;

int RemoveAtLevel(int folder, const std::string& name, int level);

// Removes everything in the open folder, which lies level levels below the removal's entry.
int RemoveContent(int folder, int level) {
    struct stat status {};
    // Without the owner's write bit, the unlinks inside would be refused, so that bit is added and
    // the other bits are kept; a failed stat or mode change is not reported here, because the
    // unlinks then report it.
    if (file_calls::Stat(folder, status) == 0 && (status.st_mode & S_IWUSR) == 0) {
        file_calls::ChangeMode(folder, (status.st_mode & 07777) | S_IWUSR);
    }
    std::vector<std::string> names;
    // Whatever was listed is removed even when the listing reports an error, and that error is
    // answered only after the entries are gone; a child that has already vanished (ENOENT) does
    // not stop the walk.
    int error = file_calls::ListFolder(folder, names);
    for (const std::string& name : names) {
        const int removed = RemoveAtLevel(folder, name, level + 1);
        if (removed != 0 && removed != ENOENT) {
            return removed;
        }
    }
    return error;
}

int RemoveAtLevel(int folder, const std::string& name, int level) {
    // A plain unlink removes a file or a link in one call, and only EISDIR leads into the folder
    // branch.
    int error = file_calls::RemoveAt(folder, name, 0);
    if (error != EISDIR) {
        return error;
    }
    // The entry given is level 0 and each folder inside adds one, so a folder at level 1025 is
    // refused before it is opened.
    if (level > kMostFolderLevels) {
        return kTreeTooDeep;
    }
    Descriptor content;
    error = file_calls::OpenAt(folder, name, kReadFolder, content);
    if (error == ENOTDIR || error == ELOOP) {
        // Swapped for a file or a link meanwhile: that is removed itself, never followed.
        return file_calls::RemoveAt(folder, name, 0);
    }
    if (error == 0) {
        error = RemoveContent(content.get(), level);
    }
    return error != 0 ? error : file_calls::RemoveAt(folder, name, AT_REMOVEDIR);
}

CopyOutcome Failed(int error, CopyStep step) {
    return {error, step};
}

// A copy in progress: what it was asked for, the new tree's top, which is never copied into
// itself, and how deep below the copied entry the walk has gone.
struct CopyWalk {
    const CopyOptions& options;
    dev_t topDevice = 0;
    ino_t topInode = 0;
    bool topKnown = false;
    int level = 0;

    // Whether the entry opened for reading may be read for the caller.
    bool MayRead(const struct stat& status) const {
        // With no set, every entry may be read; otherwise the device and inode of the entry
        // actually opened must be in the set, so a name swapped after the set was built is judged
        // by what it now is.
        return options.readable == nullptr ||
               options.readable->count({status.st_dev, status.st_ino}) != 0;
    }
};

CopyOutcome CopyFileContent(int sourceFolder, const std::string& sourceName, int targetFolder,
                            const std::string& targetName, const CopyWalk& walk) {
    Descriptor source;
    // Non-blocking, so a pipe swapped in is never waited on; it fails the regular-file test.
    int error =
        file_calls::OpenAt(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, source);
    struct stat status {};
    if (error == 0) {
        error = file_calls::Stat(source.get(), status);
    }
    // Anything other than a regular file that CopyAny passes here, such as a pipe or a device, is
    // refused with EOPNOTSUPP at the kOpenSource step.
    if (error == 0 && !S_ISREG(status.st_mode)) {
        error = EOPNOTSUPP;
    }
    if (error == 0 && !walk.MayRead(status)) {
        error = EACCES;
    }
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    Descriptor target;
    // O_EXCL makes the copy fail when something already exists at targetName, instead of writing
    // into it; the mode is the source's permission bits, from which the kernel takes off the
    // umask.
    error = file_calls::OpenAt(targetFolder, targetName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                               target, status.st_mode & kPermissionBits);
    if (error != 0) {
        return Failed(error, CopyStep::kCreate);
    }
    std::vector<char> buffer(kCopyBuffer);
    // Reads until a read answers 0 bytes, and each chunk of up to 64 KiB is written whole before
    // the next read.
    for (;;) {
        std::size_t count = 0;
        error = file_calls::Read(source.get(), buffer.data(), buffer.size(), count);
        if (error != 0) {
            return Failed(error, CopyStep::kRead);
        }
        if (count == 0) {
            break;
        }
        error = file_calls::WriteAll(target.get(), buffer.data(), count);
        if (error != 0) {
            return Failed(error, CopyStep::kWrite);
        }
    }
    // Only a file copied as the top entry is synced, because files inside a copied folder are at
    // level 1 or deeper.
    const bool sync = walk.options.syncFile && walk.level == 0;
    if (sync && (error = file_calls::Sync(target.get())) != 0) {
        return Failed(error, CopyStep::kWrite);
    }
    return {};
}

CopyOutcome CopyLink(int sourceFolder, const std::string& sourceName, int targetFolder,
                     const std::string& targetName) {
    std::string target;
    int error = file_calls::ReadLinkAt(sourceFolder, sourceName, target);
    if (error != 0) {
        return Failed(error, CopyStep::kRead);
    }
    error = file_calls::LinkAt(target, targetFolder, targetName);
    return error != 0 ? Failed(error, CopyStep::kCreate) : CopyOutcome{};
}

CopyOutcome CopyAny(int sourceFolder, const std::string& sourceName, int targetFolder,
                    const std::string& targetName, CopyWalk& walk);

CopyOutcome CopyFolder(int sourceFolder, const std::string& sourceName, int targetFolder,
                       const std::string& targetName, CopyWalk& walk) {
    if (walk.level > kMostFolderLevels) {
        return Failed(kTreeTooDeep, CopyStep::kOther);
    }
    Descriptor source;
    struct stat status {};
    int error = file_calls::OpenAt(sourceFolder, sourceName, kReadFolder, source);
    if (error == 0) {
        error = file_calls::Stat(source.get(), status);
    }
    if (error == 0 && !walk.MayRead(status)) {
        error = EACCES;
    }
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    // When the target lies inside the source, the walk meets the folder it created itself;
    // skipping that folder keeps the copy from copying into itself without end.
    if (walk.topKnown && status.st_dev == walk.topDevice && status.st_ino == walk.topInode) {
        return {}; // the copy's own top, met inside the source
    }
    error = file_calls::MakeFolderAt(targetFolder, targetName, status.st_mode & kPermissionBits);
    Descriptor target;
    if (error == 0) {
        error = file_calls::OpenAt(targetFolder, targetName, kReadFolder, target);
    }
    struct stat created {};
    if (error == 0) {
        error = file_calls::Stat(target.get(), created);
    }
    if (error != 0) {
        return Failed(error, CopyStep::kCreate);
    }
    // The first folder created is the copy's top, because CopyEntry starts the walk at level 0.
    if (!walk.topKnown) {
        walk.topDevice = created.st_dev;
        walk.topInode = created.st_ino;
        walk.topKnown = true;
    }
    // The folder is filled with its owner's full rights and gets its own bits back at the end.
    const mode_t finalMode = created.st_mode & kPermissionBits;
    // For example, a 0555 source under umask 022 gives a 0555 folder, which lacks the owner's
    // write bit, so it is filled as 0755 and set back to 0555 afterwards; a folder whose owner
    // bits are already 7 is left alone.
    const bool widened = (finalMode & S_IRWXU) != S_IRWXU;
    if (widened && (error = file_calls::ChangeMode(target.get(), finalMode | S_IRWXU)) != 0) {
        return Failed(error, CopyStep::kOther);
    }
    std::vector<std::string> names;
    if ((error = file_calls::ListFolder(source.get(), names)) != 0) {
        return Failed(error, CopyStep::kRead);
    }
    ++walk.level;
    for (const std::string& name : names) {
        const CopyOutcome outcome = CopyAny(source.get(), name, target.get(), name, walk);
        if (outcome.error != 0) {
            return outcome;
        }
    }
    --walk.level;
    if (widened && (error = file_calls::ChangeMode(target.get(), finalMode)) != 0) {
        return Failed(error, CopyStep::kOther);
    }
    return {};
}

CopyOutcome CopyAny(int sourceFolder, const std::string& sourceName, int targetFolder,
                    const std::string& targetName, CopyWalk& walk) {
    struct stat status {};
    // The entry is examined without following a link, so a link is copied as a link and every
    // other non-folder goes to CopyFileContent.
    const int error = file_calls::StatAt(sourceFolder, sourceName, status, AT_SYMLINK_NOFOLLOW);
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    if (S_ISLNK(status.st_mode)) {
        return CopyLink(sourceFolder, sourceName, targetFolder, targetName);
    }
    if (S_ISDIR(status.st_mode)) {
        return CopyFolder(sourceFolder, sourceName, targetFolder, targetName, walk);
    }
    return CopyFileContent(sourceFolder, sourceName, targetFolder, targetName, walk);
}

} // namespace

int RemoveEntry(int folder, const std::string& name) {
    return RemoveAtLevel(folder, name, 0);
}

CopyOutcome CopyEntry(int sourceFolder, const std::string& sourceName, int targetFolder,
                      const std::string& targetName, const CopyOptions& options) {
    CopyWalk walk{options};
    return CopyAny(sourceFolder, sourceName, targetFolder, targetName, walk);
}
