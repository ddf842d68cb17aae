#include "LinkTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace postkit {

namespace {

// Appended to as it stands: never truncated, and a FIFO is never waited for.
constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
// A folder held only to open or remove names in it.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int iDescriptor = -1) : m_iDescriptor(iDescriptor) {}
    ~Descriptor() {
        if (m_iDescriptor >= 0) {
            const int iError = errno;
            ::close(m_iDescriptor);
            errno = iError;
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_iDescriptor; }
    void Reset(int iDescriptor) {
        Descriptor tOld(m_iDescriptor);
        m_iDescriptor = iDescriptor;
    }
    int Release() {
        const int iDescriptor = m_iDescriptor;
        m_iDescriptor = -1;
        return iDescriptor;
    }

private:
    int m_iDescriptor;
};

// The folder part of a path ("." when there is none) and its last component.
std::string FolderOf(const std::string& sPath) {
    const std::string::size_type uiSlash = sPath.find_last_of('/');
    if (uiSlash == std::string::npos) {
        return ".";
    }
    return uiSlash == 0 ? "/" : sPath.substr(0, uiSlash);
}

std::string NameOf(const std::string& sPath) {
    const std::string::size_type uiSlash = sPath.find_last_of('/');
    return uiSlash == std::string::npos ? sPath : sPath.substr(uiSlash + 1);
}

bool SameEntry(const struct stat& tFirst, const struct stat& tSecond) {
    return tFirst.st_dev == tSecond.st_dev && tFirst.st_ino == tSecond.st_ino &&
           tFirst.st_uid == tSecond.st_uid;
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

// What the link that lstat saw says, read from that very link (opened without following it),
// so a link swapped in after the look is never read. False with errno EPERM when another entry
// stands at the path now.
bool ReadCheckedLink(int iFolder, const std::string& sPath, const struct stat& tLink,
                     std::string& rsTarget) {
    const Descriptor tLinkItself(
        ::openat(iFolder, NameOf(sPath).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat tOpened {};
    if (tLinkItself.Get() < 0 || ::fstat(tLinkItself.Get(), &tOpened) != 0) {
        return false;
    }
    if (!S_ISLNK(tOpened.st_mode) || !SameEntry(tLink, tOpened)) {
        errno = EPERM;
        return false;
    }
    char szTarget[PATH_MAX + 1];
    const ssize_t iLength = ::readlinkat(tLinkItself.Get(), "", szTarget, sizeof(szTarget));
    if (iLength < 0) {
        return false;
    }
    if (static_cast<size_t>(iLength) >= sizeof(szTarget)) {
        errno = ENAMETOOLONG;
        return false;
    }
    rsTarget.assign(szTarget, static_cast<size_t>(iLength));
    return true;
}

// A file that was created here for a link that then turned out to be replaced: removed again,
// if the name still holds that file.
void RemoveCreated(int iFolder, const std::string& sName, int iCreated) {
    struct stat tCreated {};
    struct stat tNamed {};
    if (::fstat(iCreated, &tCreated) == 0 &&
        ::fstatat(iFolder, sName.c_str(), &tNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        tCreated.st_dev == tNamed.st_dev && tCreated.st_ino == tNamed.st_ino) {
        ::unlinkat(iFolder, sName.c_str(), 0);
    }
}

} // namespace

int OpenThroughLink(const std::string& sPath, const struct stat& tLink) {
    if (IsForeignLinkInSharedFolder(sPath, tLink)) {
        errno = EPERM;
        return -1;
    }
    // A relative target is found from the link's own folder, as following the link would.
    const Descriptor tLinkFolder(::open(FolderOf(sPath).c_str(), kFolderFlags));
    std::string sTarget;
    if (tLinkFolder.Get() < 0 || !ReadCheckedLink(tLinkFolder.Get(), sPath, tLink, sTarget)) {
        return -1;
    }
    Descriptor tOpened(::openat(tLinkFolder.Get(), sTarget.c_str(), kAppendFlags));
    // A dangling link: its target is made in its own folder, as a new file and nothing else (a
    // further link there is never created through).
    Descriptor tTargetFolder;
    if (tOpened.Get() < 0 && errno == ENOENT) {
        tTargetFolder.Reset(::openat(tLinkFolder.Get(), FolderOf(sTarget).c_str(), kFolderFlags));
        if (tTargetFolder.Get() < 0) {
            return -1;
        }
        tOpened.Reset(::openat(tTargetFolder.Get(), NameOf(sTarget).c_str(),
                               kAppendFlags | O_CREAT | O_EXCL | O_NOFOLLOW, kNewLogFileMode));
        if (tOpened.Get() < 0 && errno == EEXIST) {
            // Made by somebody else meanwhile: an existing target is appended to, as always.
            tTargetFolder.Reset(-1);
            tOpened.Reset(::openat(tLinkFolder.Get(), sTarget.c_str(), kAppendFlags));
        }
    }
    if (tOpened.Get() < 0) {
        return -1;
    }
    struct stat tAfter {};
    if (::lstat(sPath.c_str(), &tAfter) != 0 || !S_ISLNK(tAfter.st_mode) ||
        !SameEntry(tLink, tAfter)) {
        // Replaced while it was being followed: the log path no longer leads there.
        if (tTargetFolder.Get() >= 0) {
            RemoveCreated(tTargetFolder.Get(), NameOf(sTarget), tOpened.Get());
        }
        errno = EPERM;
        return -1;
    }
    return tOpened.Release();
}

} // namespace postkit
