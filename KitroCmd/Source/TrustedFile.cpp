/*
 * Opens a file only after checking it and every folder above it through descriptors. The resolved
 * absolute path is walked one component at a time from a descriptor of "/". Each folder is judged
 * with fstat before the next component is opened relative to it with openat and O_NOFOLLOW, so a
 * component replaced by a link after realpath is refused instead of followed. pathOfDescriptor
 * maps the resulting descriptor back to a /proc path for loaders that accept only paths.
 */
#include "TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace {

bool hasTrustedOwner(const struct stat& info) {
    // The owner is accepted when it is root (uid 0) or the effective user id, not the real one.
    return info.st_uid == 0 || info.st_uid == ::geteuid();
}

bool othersMayWrite(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool isTrustedFolder(int folder) {
    struct stat info {};
    // A group- or world-writable folder passes only when its sticky bit is set, as on /tmp.
    return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && hasTrustedOwner(info) &&
           (!othersMayWrite(info) || (info.st_mode & S_ISVTX) != 0);
}

bool isTrustedFile(int file) {
    struct stat info {};
    return ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) && hasTrustedOwner(info) &&
           !othersMayWrite(info);
}

bool isSameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

int openTrustedFile(const std::string& path) {
    char resolved[PATH_MAX];
    // Relative paths are refused before realpath. So is a path realpath cannot resolve, such as a
    // missing file.
    if (path.empty() || path.front() != '/' || ::realpath(path.c_str(), resolved) == nullptr) {
        return -1;
    }
    // O_PATH gives a descriptor good only for lookups and fstat, so no read permission on the
    // folders is needed.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::istringstream components(resolved);
    std::string component;
    std::string next;
    // The leading "/" gives an empty first component, which is skipped. realpath output has no
    // doubled or trailing slashes, so no later component is empty.
    while (folder >= 0 && std::getline(components, component, '/')) {
        if (component.empty()) {
            continue;
        }
        // The folder that holds the next component is judged first, starting with "/" itself on
        // the first pass.
        if (!isTrustedFolder(folder)) {
            ::close(folder);
            return -1;
        }
        // Only the last component is the file; each one before it is a folder.
        const bool last = components.peek() == std::char_traits<char>::eof();
        // O_NONBLOCK keeps an open of a FIFO or device from blocking before isTrustedFile rejects
        // it as not regular.
        const int flags = last ? O_RDONLY | O_NONBLOCK : O_PATH | O_DIRECTORY;
        // With O_NOFOLLOW a link as a folder component fails because of O_DIRECTORY, and a link as
        // the last component fails outright.
        const int opened = ::openat(folder, component.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        if (last) {
            if (opened >= 0 && !isTrustedFile(opened)) {
                ::close(opened);
                return -1;
            }
            // Also returns -1 when openat itself failed.
            return opened;
        }
        // A failed folder open leaves -1 here, which ends the loop and falls through to -1.
        folder = opened;
    }
    if (folder >= 0) {
        ::close(folder); // the path named the root folder itself
    }
    return -1;
}

std::string pathOfDescriptor(int descriptor) {
    // stat follows the /proc link to the opened file. Matching device and inode shows /proc is
    // mounted and still leads to this very descriptor.
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    struct stat opened {};
    struct stat named {};
    if (::fstat(descriptor, &opened) != 0 || ::stat(path.c_str(), &named) != 0 ||
        !isSameFile(opened, named)) {
        return {};
    }
    return path;
}
