/*
 * Opens the log path for writing without blocking. A folder is refused, a link is followed through
 * OpenThroughLink, a missing or regular file is created or truncated, and any other existing entry
 * is appended to. The returned flag is true only for a regular file opened at the path itself.
 */
#include "postkit/LogTarget.h"

#include "LinkTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace postkit {

namespace {

LogTarget Refused(int iDescriptor, int iError) {
    if (iDescriptor >= 0) {
        ::close(iDescriptor);
    }
    // Set after close, so the reason given survives it.
    errno = iError;
    return {};
}

} // namespace

LogTarget OpenLogTarget(const std::string& sPath) {
    struct stat tEntry {};
    const bool bExists = ::lstat(sPath.c_str(), &tEntry) == 0;
    if (bExists && S_ISDIR(tEntry.st_mode)) {
        return Refused(-1, EISDIR);
    }
    if (bExists && S_ISLNK(tEntry.st_mode)) {
        const int iDescriptor = OpenThroughLink(sPath, tEntry);
        return {iDescriptor, false};
    }
    // Never waits: a FIFO that nobody reads gives ENXIO here, including one planted after the look.
    int iFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const bool bSpecial = bExists && !S_ISREG(tEntry.st_mode);
    iFlags |= bSpecial ? O_APPEND : (O_CREAT | O_TRUNC);
    const int iDescriptor = ::open(sPath.c_str(), iFlags, kNewLogFileMode);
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
