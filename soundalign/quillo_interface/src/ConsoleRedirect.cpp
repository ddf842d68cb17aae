#include "ConsoleRedirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool RedirectStandardStreams(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int console = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (console < 0) {
        std::printf("Could not open the console output file:%s (%s)\n", path.c_str(),
                    std::strerror(errno));
        std::fflush(stdout);
        return false;
    }
    // Standard error first, then standard output, as both are reopened on the same file.
    ::dup2(console, STDERR_FILENO);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}
