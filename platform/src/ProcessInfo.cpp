/*
 * Gives the running process's id and its command-line arguments, which are read whole from
 * /proc/self/cmdline and split at the NUL byte that ends each one.
 */
#include "platform/ProcessInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::string readWholeFile(const char* path) {
    std::string bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[4096];
    // Reads to end of file; a read cut short by a signal is tried again, and any other error stops
    // early, keeping the bytes already gathered.
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

} // namespace

uint32_t currentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

std::vector<std::string> commandLineArguments() {
    const std::string raw = readWholeFile("/proc/self/cmdline");
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\0', start);
        const size_t stop = end == std::string::npos ? raw.size() : end;
        arguments.emplace_back(raw, start, stop - start);
        start = stop + 1;
    }
    return arguments;
}

} // namespace platform
