/*
 * Wraps a POSIX descriptor as a channel. Reads and writes retry when a signal interrupts them, a
 * descriptor that is not open (EBADF) yields 0 rather than an error, and other failures raise a
 * POSIX error. StandardError answers one instance over the standard error descriptor that lives as
 * long as the process.
 */
#include "nkfoundation/io/StdStream.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/system/PosixError.h"

#include <unistd.h>

#include <cerrno>

namespace nkfoundation::io {

int32_t StdStream::Read(void* buffer, int32_t count) {
    base::CheckBuffer(count, buffer);
    ssize_t received;
    do {
        // A signal arriving before any byte makes read fail with EINTR, and the loop retries; any
        // other count, short ones included, is returned as it is.
        received = ::read(descriptor_, buffer, static_cast<std::size_t>(count));
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        if (errno == EBADF) {
            return 0;
        }
        system::RaisePosixError(errno, "ReadFile() failed");
    }
    return static_cast<int32_t>(received);
}

int32_t StdStream::Write(const void* buffer, int32_t count) {
    base::CheckBuffer(count, buffer);
    // Several writers may share a log file: each line goes after what is there now. Pipes and
    // terminals cannot seek, which is fine.
    (void)::lseek(descriptor_, 0, SEEK_END);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    std::size_t left = static_cast<std::size_t>(count);
    while (left > 0) {
        const ssize_t written = ::write(descriptor_, bytes, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EBADF) {
                return 0;
            }
            system::RaisePosixError(errno, "WriteFile() failed");
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return count;
}

void StdStream::Close() {
    ::close(descriptor_);
}

StdStream* StandardError() {
    static const base::Immortal<StdStream> instance(STDERR_FILENO);
    return instance.get();
}

} // namespace nkfoundation::io
