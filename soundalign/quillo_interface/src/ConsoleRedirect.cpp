#include "ConsoleRedirect.h"

#include "postkit/LogTarget.h"
#include "postkit/StandardOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool RedirectStandardStreams(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Opened as the log is: a link or a FIFO there is never truncated or waited for.
    const int console = postkit::OpenLogTarget(path).iDescriptor;
    if (console < 0) {
        postkit::WriteStandardOutputLine("Could not open the console output file:" + path + " (" +
                                         std::strerror(errno) + ")");
        return false;
    }
    // Standard error first, then standard output, as both are reopened on the same file.
    ::dup2(console, STDERR_FILENO);
    ::dup2(console, STDOUT_FILENO);
    ::close(console);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A new file: what a reader that left the previous one stopped starts again.
    postkit::ResumeStandardOutput();
    return true;
}
