#include "Launch/DeveloperOverride.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

// Layout of a program-information file's first record: its size as the system reports it
// (with or without the trailing byte) and where the program path lies in it.
constexpr size_t kRecordSize = 370;
constexpr size_t kShortRecordSize = 369;
constexpr size_t kProgramPathOffset = 36;

bool isExistingFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool existsAtAll(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// An override decides what program runs, so only the user or root may have put it there, and
// nobody else may change it. A link's own rights mean nothing: only its owner counts.
bool isTrustedOverride(const struct stat& status) {
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == ::geteuid();
    const bool othersMayWrite = !S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH));
    return trustedOwner && !othersMayWrite;
}

bool isTrustedShortcut(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && isTrustedOverride(status);
}

} // namespace

std::string folderWithSeparator(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string resolveShortcut(const std::string& linkPath) {
    std::array<char, 8192> target{};
    const ssize_t length = ::readlink(linkPath.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
        return linkPath;
    }
    std::string resolved(target.data(), static_cast<size_t>(length));
    if (resolved.front() != '/') {
        resolved = folderWithSeparator(linkPath) + resolved;
    }
    return resolved;
}

std::string readProgramInformationPath(const std::string& path) {
    // Checked through the descriptor that is read, so the file cannot be swapped in between.
    // Opened without blocking: a FIFO in its place would otherwise wait for a writer before the
    // check could turn it down.
    const int file =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        return std::string();
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || !isTrustedOverride(status)) {
        ::close(file);
        return std::string();
    }
    std::array<char, kRecordSize> record{};
    size_t filled = 0;
    while (filled < record.size()) {
        const ssize_t got = ::read(file, record.data() + filled, record.size() - filled);
        if (got <= 0) {
            break;
        }
        filled += static_cast<size_t>(got);
    }
    ::close(file);
    if (filled < kShortRecordSize) {
        return std::string();
    }
    const char* start = record.data() + kProgramPathOffset;
    const size_t room = filled - kProgramPathOffset;
    return std::string(start, ::strnlen(start, room));
}

std::string applyDeveloperOverride(const std::string& executable) {
    // Only an absolute path names a folder to look in: never the caller's working folder, and
    // never a web address.
    if (executable.empty() || executable.front() != '/') {
        return executable;
    }
    const std::string folder = folderWithSeparator(executable);
    const std::string shortcut = folder + kDeveloperShortcut;
    if (existsAtAll(shortcut)) {
        if (!isTrustedShortcut(shortcut)) {
            return executable;
        }
        const std::string resolved = resolveShortcut(shortcut);
        return resolved != shortcut && isExistingFile(resolved) ? resolved : executable;
    }
    const std::string programInformation = folder + kDeveloperProgramInformation;
    if (existsAtAll(programInformation)) {
        const std::string program = readProgramInformationPath(programInformation);
        return program.empty() ? executable : program;
    }
    return executable;
}

} // namespace VoObjects::Hopline
