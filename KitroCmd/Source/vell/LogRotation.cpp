// Size check, rotation and clean-up of LogTargetDefault.
#include "vell/LogTargetDefault.h"

#include "vell/FileDescriptors.h"
#include "vell/RotatedNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vell {
namespace {

// A file of this name in the log folder whose content is exactly this word keeps every rotated
// file: clean-up is skipped while it is there.
constexpr const char* kKeepMarkerName = "zelk.trace";
constexpr const char* kKeepWord = "keeplogs";
// Rotation names of one second beyond this many are not tried: the rotation fails safely.
constexpr int kMostRotationsPerSecond = 10000;
constexpr std::size_t kCopyBlockSize = 4096;

std::tm localTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool keepMarkerSaysKeep(const std::string& folder) {
    const int descriptor = ::open(inFolder(folder, kKeepMarkerName).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    char start[10] = {};
    const ssize_t got = ::read(descriptor, start, 9);
    ::close(descriptor);
    return got > 0 && std::strcmp(start, kKeepWord) == 0;
}

bool truncateFile(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    return ::close(descriptor) == 0;
}

} // namespace

std::string LogTargetDefault::rotatedName(const std::string& path) const {
    const LogPathParts parts = splitLogPath(path);
    return inFolder(parts.folder, rotatedFileName(parts, localTime(clock_())));
}

bool LogTargetDefault::renameAside() {
    const std::string newName = rotatedName(path_);
    if (path_.empty() || exists(newName)) {
        return false;
    }
    // RENAME_NOREPLACE: a file that appears under the new name meanwhile is never replaced.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    setAsideName_ = newName;
    return true;
}

bool LogTargetDefault::checkSize() {
    const LogPathParts parts = splitLogPath(path_);
    const bool keepLogs = keepMarkerSaysKeep(parts.folder);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) < policy_.limitFor(level_)) {
        return true;
    }
    const bool reopened = rotate();
    if (!keepLogs) {
        cleanOldFiles();
    }
    return reopened;
}

// Copies the full file to the first free dated name and empties it; when anything fails on the
// way the file keeps its lines and grows on until a later check succeeds.
bool LogTargetDefault::rotate() {
    headerPending_ = true;
    closeDescriptor(descriptor_);
    const LogPathParts parts = splitLogPath(path_);
    const std::tm now = localTime(clock_());
    for (int sequence = 1; sequence <= kMostRotationsPerSecond; ++sequence) {
        const std::string destination =
            inFolder(parts.folder, rotatedFileName(parts, now, sequence));
        if (exists(destination)) {
            continue;
        }
        if (copyFileContents(path_, destination)) {
            truncateFile(path_);
        }
        break;
    }
    return openFile(descriptor_);
}

bool LogTargetDefault::copyFileContents(const std::string& source, const std::string& destination) {
    const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        return false;
    }
    int to =
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (to < 0) {
        ::close(from);
        return false;
    }
    bool copied = true;
    char block[kCopyBlockSize];
    for (;;) {
        const ssize_t got = ::read(from, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!writeAll(to, std::string(block, static_cast<std::size_t>(got)))) {
            copied = false;
            break;
        }
    }
    ::close(from);
    copied = ::close(to) == 0 && copied;
    if (!copied) {
        ::unlink(destination.c_str());
    }
    return copied;
}

void LogTargetDefault::cleanOldFiles() {
    const LogPathParts parts = splitLogPath(path_);
    const std::string folder = parts.folder.empty() ? "." : parts.folder;
    const auto now = clock_();
    const std::tm today = localTime(now);
    const std::tm yesterday = localTime(now - std::chrono::hours(24));
    const std::string currentName = parts.stem + parts.extension;

    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    bool currentPresent = false;
    std::vector<std::pair<RotationStamp, std::string>> recent;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == currentName) {
            currentPresent = true;
            continue;
        }
        const auto stamp = parseRotatedFileName(name, parts);
        if (!stamp) {
            continue; // not a rotated file of this log: never touched
        }
        if (stamp->sameDay(today) || stamp->sameDay(yesterday)) {
            recent.emplace_back(*stamp, name);
        } else {
            ::unlink(inFolder(folder, name).c_str());
        }
    }
    ::closedir(listing);

    // Three files stay: the current one, which counts as the newest, and the newest rotated ones.
    const std::size_t keep = currentPresent ? 2 : 3;
    if (recent.size() <= keep) {
        return;
    }
    std::sort(recent.begin(), recent.end());
    for (std::size_t index = 0; index + keep < recent.size(); ++index) {
        ::unlink(inFolder(folder, recent[index].second).c_str());
    }
}

} // namespace vell
