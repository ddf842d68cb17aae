#include "HostConsole.h"

#include <fcntl.h>
#include <unistd.h>

namespace quillo_host {
namespace {

FILE* g_out = stdout;
FILE* g_err = stderr;

FILE* duplicateForWriting(int fd, FILE* fallback) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return fallback;
    }
    FILE* stream = ::fdopen(copy, "w");
    if (stream == nullptr) {
        ::close(copy);
        return fallback;
    }
    // Line buffering keeps the host's lines in order with those of the library and tools.
    std::setvbuf(stream, nullptr, _IOLBF, 0);
    return stream;
}

} // namespace

void keepOwnStandardStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    g_out = duplicateForWriting(STDOUT_FILENO, stdout);
    g_err = duplicateForWriting(STDERR_FILENO, stderr);
}

FILE* hostOut() {
    return g_out;
}
FILE* hostErr() {
    return g_err;
}

} // namespace quillo_host
