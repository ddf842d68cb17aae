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

// Removes everything in the open folder.
int RemoveContent(int folder) {
    struct stat status {};
    if (file_calls::Stat(folder, status) == 0 && (status.st_mode & S_IWUSR) == 0) {
        file_calls::ChangeMode(folder, (status.st_mode & 07777) | S_IWUSR);
    }
    std::vector<std::string> names;
    int error = file_calls::ListFolder(folder, names);
    for (const std::string& name : names) {
        const int removed = RemoveEntry(folder, name);
        if (removed != 0 && removed != ENOENT) {
            return removed;
        }
    }
    return error;
}

CopyOutcome Failed(int error, CopyStep step) {
    return {error, step};
}

CopyOutcome CopyFileContent(int sourceFolder, const std::string& sourceName, int targetFolder,
                            const std::string& targetName, bool syncFile) {
    Descriptor source;
    // Non-blocking, so a pipe swapped in is never waited on; it fails the regular-file test.
    int error =
        file_calls::OpenAt(sourceFolder, sourceName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, source);
    struct stat status {};
    if (error == 0) {
        error = file_calls::Stat(source.get(), status);
    }
    if (error == 0 && !S_ISREG(status.st_mode)) {
        error = EOPNOTSUPP;
    }
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    Descriptor target;
    error = file_calls::OpenAt(targetFolder, targetName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                               target, status.st_mode & kPermissionBits);
    if (error != 0) {
        return Failed(error, CopyStep::kCreate);
    }
    std::vector<char> buffer(kCopyBuffer);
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
    if (syncFile && (error = file_calls::Sync(target.get())) != 0) {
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

// A folder copy in progress: the new tree's top, which is never copied into itself.
struct FolderCopy {
    dev_t topDevice = 0;
    ino_t topInode = 0;
    bool topKnown = false;
};

CopyOutcome CopyAny(int sourceFolder, const std::string& sourceName, int targetFolder,
                    const std::string& targetName, bool syncFile, FolderCopy& copy);

CopyOutcome CopyFolder(int sourceFolder, const std::string& sourceName, int targetFolder,
                       const std::string& targetName, FolderCopy& copy) {
    Descriptor source;
    struct stat status {};
    int error = file_calls::OpenAt(sourceFolder, sourceName, kReadFolder, source);
    if (error == 0) {
        error = file_calls::Stat(source.get(), status);
    }
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    if (copy.topKnown && status.st_dev == copy.topDevice && status.st_ino == copy.topInode) {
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
    if (!copy.topKnown) {
        copy = {created.st_dev, created.st_ino, true};
    }
    // The folder is filled with its owner's full rights and gets its own bits back at the end.
    const mode_t finalMode = created.st_mode & kPermissionBits;
    const bool widened = (finalMode & S_IRWXU) != S_IRWXU;
    if (widened && (error = file_calls::ChangeMode(target.get(), finalMode | S_IRWXU)) != 0) {
        return Failed(error, CopyStep::kOther);
    }
    std::vector<std::string> names;
    if ((error = file_calls::ListFolder(source.get(), names)) != 0) {
        return Failed(error, CopyStep::kRead);
    }
    for (const std::string& name : names) {
        const CopyOutcome outcome = CopyAny(source.get(), name, target.get(), name, false, copy);
        if (outcome.error != 0) {
            return outcome;
        }
    }
    if (widened && (error = file_calls::ChangeMode(target.get(), finalMode)) != 0) {
        return Failed(error, CopyStep::kOther);
    }
    return {};
}

CopyOutcome CopyAny(int sourceFolder, const std::string& sourceName, int targetFolder,
                    const std::string& targetName, bool syncFile, FolderCopy& copy) {
    struct stat status {};
    const int error = file_calls::StatAt(sourceFolder, sourceName, status, AT_SYMLINK_NOFOLLOW);
    if (error != 0) {
        return Failed(error, CopyStep::kOpenSource);
    }
    if (S_ISLNK(status.st_mode)) {
        return CopyLink(sourceFolder, sourceName, targetFolder, targetName);
    }
    if (S_ISDIR(status.st_mode)) {
        return CopyFolder(sourceFolder, sourceName, targetFolder, targetName, copy);
    }
    return CopyFileContent(sourceFolder, sourceName, targetFolder, targetName, syncFile);
}

} // namespace

int RemoveEntry(int folder, const std::string& name) {
    int error = file_calls::RemoveAt(folder, name, 0);
    if (error != EISDIR) {
        return error;
    }
    Descriptor content;
    error = file_calls::OpenAt(folder, name, kReadFolder, content);
    if (error == ENOTDIR || error == ELOOP) {
        // Swapped for a file or a link meanwhile: that is removed itself, never followed.
        return file_calls::RemoveAt(folder, name, 0);
    }
    if (error == 0) {
        error = RemoveContent(content.get());
    }
    return error != 0 ? error : file_calls::RemoveAt(folder, name, AT_REMOVEDIR);
}

CopyOutcome CopyEntry(int sourceFolder, const std::string& sourceName, int targetFolder,
                      const std::string& targetName, bool syncFile) {
    FolderCopy copy;
    return CopyAny(sourceFolder, sourceName, targetFolder, targetName, syncFile, copy);
}
