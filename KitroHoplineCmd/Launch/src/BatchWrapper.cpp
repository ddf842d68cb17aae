#include "Launch/BatchWrapper.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kArguments = " %1 %2 %3 %4 %5 %6 %7 %8 %9\n";
// Longer files are not wrappers; reading stops there.
constexpr size_t kMaxWrapperSize = 8192;

bool holdsDotDotPart(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool writeAll(int file, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t done = ::write(file, text.data() + written, text.size() - written);
        if (done <= 0) {
            return false;
        }
        written += static_cast<size_t>(done);
    }
    return true;
}

// A name beside `target` that no other writer, in this process or another, uses at once. The
// suffix is formatted by the C library in one piece, so that the number of digits of the process
// id steers no branch of this program's own code: a coverage-guided run then takes the same paths
// under any process id.
std::string asideName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(::getpid()), ++counter);
    return target + suffix;
}

} // namespace

std::string batchWrapperPath(const std::string& path) {
    if (path.size() > 4 && path[path.size() - 4] == '.') {
        return path.substr(0, path.size() - 3) + "BAT";
    }
    return path + ".BAT";
}

std::string batchWrapperText(const std::string& executable) {
    return "@" + executable + kArguments;
}

bool isWrappablePath(const std::string& executable) {
    if (executable.empty() || executable.front() != '/' || holdsDotDotPart(executable)) {
        return false;
    }
    for (const char c : executable) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || std::string("&|<>^%\"").find(c) != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> writeBatchWrapper(const std::string& executable) {
    // A tool that is a batch file already would be overwritten by a wrapper calling itself.
    if (!isWrappablePath(executable) || isBatchWrapperPath(executable)) {
        return std::nullopt;
    }
    const std::string wrapper = batchWrapperPath(executable);
    const std::string aside = asideName(wrapper);
    const int file =
        ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (file < 0) {
        return std::nullopt;
    }
    const bool written = writeAll(file, batchWrapperText(executable));
    const bool closed = ::close(file) == 0;
    if (!written || !closed || std::rename(aside.c_str(), wrapper.c_str()) != 0) {
        ::unlink(aside.c_str());
        return std::nullopt;
    }
    return wrapper;
}

bool isBatchWrapperPath(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return extension == ".bat";
}

std::optional<std::string> readBatchWrapper(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string text(kMaxWrapperSize + 1, '\0');
    file.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxWrapperSize) {
        return std::nullopt;
    }
    const std::string arguments = kArguments;
    if (text.size() <= 1 + arguments.size() || text.front() != '@' ||
        text.compare(text.size() - arguments.size(), arguments.size(), arguments) != 0) {
        return std::nullopt;
    }
    std::string executable = text.substr(1, text.size() - 1 - arguments.size());
    if (!isWrappablePath(executable)) {
        return std::nullopt;
    }
    return executable;
}

} // namespace VoObjects::Hopline
