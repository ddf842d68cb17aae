#include "PeerReadCheck.h"

#include "FileCalls.h"
#include "PathLocation.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>
#include <vector>

using file_calls::Descriptor;

namespace {

// Takes the peer's user and groups for file access on the calling thread only. The system
// calls are made directly: the C library's wrappers of setgroups would change every thread of
// the process. Leaving root as the file-system user also drops the capabilities that would
// let the thread pass the permission checks.
bool TakeIdentityForFileAccess(const PeerIdentity& peer) {
    if (!peer.known || ::syscall(SYS_setgroups, peer.groups.size(), peer.groups.data()) != 0) {
        return false;
    }
    ::syscall(SYS_setfsgid, peer.gid);
    ::syscall(SYS_setfsuid, peer.uid);
    // Both answer the earlier value whatever happens; asking with an impossible id tells
    // whether the change took.
    const long invalid = -1;
    return ::syscall(SYS_setfsuid, invalid) == static_cast<long>(peer.uid) &&
           ::syscall(SYS_setfsgid, invalid) == static_cast<long>(peer.gid);
}

CopyOutcome Refused(int error) {
    return {error, error == kTreeTooDeep ? CopyStep::kOther : CopyStep::kOpenSource};
}

// Opens the entry as the thread's identity would read it, and everything inside a folder.
int CheckEntry(int folder, const std::string& name, int level, EntrySet& readable) {
    struct stat status {};
    int error = file_calls::StatAt(folder, name, status, AT_SYMLINK_NOFOLLOW);
    if (error != 0) {
        return error;
    }
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !S_ISREG(status.st_mode)) {
        return 0; // a link is copied as a link; other kinds are not copied at all
    }
    if (isFolder && level > kMostFolderLevels) {
        return kTreeTooDeep;
    }
    Descriptor opened;
    const int mode = isFolder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    if ((error = file_calls::OpenAt(folder, name, mode | O_NOFOLLOW, opened)) != 0 ||
        (error = file_calls::Stat(opened.get(), status)) != 0) {
        return error;
    }
    readable.insert({status.st_dev, status.st_ino});
    if (!isFolder) {
        return 0;
    }
    std::vector<std::string> names;
    if ((error = file_calls::ListFolder(opened.get(), names)) != 0) {
        return error;
    }
    for (const std::string& inner : names) {
        if ((error = CheckEntry(opened.get(), inner, level + 1, readable)) != 0) {
            return error;
        }
    }
    return 0;
}

} // namespace

CopyOutcome CheckPeerMayRead(const PeerIdentity& peer, const std::string& folder,
                             const std::string& name, EntrySet& readable) {
    int error = EACCES;
    // A thread of its own, which ends with the identity it took.
    std::thread judge([&] {
        try {
            if (!TakeIdentityForFileAccess(peer)) {
                return;
            }
            Descriptor opened;
            error = OpenResolvedFolder(folder, opened);
            if (error == 0) {
                error = CheckEntry(opened.get(), name, 0, readable);
            }
        } catch (...) {
            error = EACCES;
        }
    });
    judge.join();
    return error == 0 ? CopyOutcome{} : Refused(error);
}
