#include "postkit/LogTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace postkit {

namespace {

constexpr mode_t kNewFileMode = 0644;

// The folder a path's last component sits in, as a path of its own.
std::string FolderOf(const std::string& sPath) {
    const std::string::size_type uiSlash = sPath.find_last_of('/');
    if (uiSlash == std::string::npos) {
        return ".";
    }
    return uiSlash == 0 ? "/" : sPath.substr(0, uiSlash);
}

// A link somebody else owns, in a folder others may write: it may point anywhere its owner
// chose (another user's file, a system file), so nothing is written through it.
bool IsForeignLinkInSharedFolder(const std::string& sPath, const struct stat& tLink) {
    struct stat tFolder {};
    if (::stat(FolderOf(sPath).c_str(), &tFolder) != 0) {
        return true;
    }
    const bool bShared = (tFolder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return bShared && tLink.st_uid != ::geteuid();
}

bool SameEntry(const struct stat& tFirst, const struct stat& tSecond) {
    return tFirst.st_dev == tSecond.st_dev && tFirst.st_ino == tSecond.st_ino &&
           tFirst.st_uid == tSecond.st_uid;
}

LogTarget Refused(int iDescriptor, int iError) {
    if (iDescriptor >= 0) {
        ::close(iDescriptor);
    }
    errno = iError;
    return {};
}

// Follows a link that passed the owner check, and makes sure the link opened is that one.
LogTarget OpenThroughLink(const std::string& sPath, const struct stat& tLink) {
    if (IsForeignLinkInSharedFolder(sPath, tLink)) {
        return Refused(-1, EPERM);
    }
    const int iDescriptor =
        ::open(sPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, kNewFileMode);
    if (iDescriptor < 0) {
        return {};
    }
    struct stat tAfter {};
    if (::lstat(sPath.c_str(), &tAfter) != 0 || !S_ISLNK(tAfter.st_mode) ||
        !SameEntry(tLink, tAfter)) {
        // Replaced while it was being opened: what was opened is not what was checked.
        return Refused(iDescriptor, EPERM);
    }
    return {iDescriptor, false};
}

} // namespace

LogTarget OpenLogTarget(const std::string& sPath) {
    struct stat tEntry {};
    const bool bExists = ::lstat(sPath.c_str(), &tEntry) == 0;
    if (bExists && S_ISDIR(tEntry.st_mode)) {
        return Refused(-1, EISDIR);
    }
    if (bExists && S_ISLNK(tEntry.st_mode)) {
        return OpenThroughLink(sPath, tEntry);
    }
    // Never waits: a FIFO that nobody reads gives ENXIO here, including one planted after the look.
    int iFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const bool bSpecial = bExists && !S_ISREG(tEntry.st_mode);
    iFlags |= bSpecial ? O_APPEND : (O_CREAT | O_TRUNC);
    const int iDescriptor = ::open(sPath.c_str(), iFlags, kNewFileMode);
    if (iDescriptor < 0) {
        return {};
    }
    struct stat tOpened {};
    if (::fstat(iDescriptor, &tOpened) != 0) {
        return Refused(iDescriptor, errno);
    }
    return {iDescriptor, !bSpecial && S_ISREG(tOpened.st_mode)};
}

} // namespace postkit
