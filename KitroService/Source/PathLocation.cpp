#include "PathLocation.h"

#include <fcntl.h>

namespace {

// Splits a resolved path (no "//", no final "/" but for the root) into folder and name.
PathLocation Split(const std::string& resolved) {
    const std::size_t slash = resolved.find_last_of('/');
    if (resolved == "/" || slash == std::string::npos) {
        return {};
    }
    return {resolved.substr(0, slash), resolved.substr(slash + 1)};
}

} // namespace

std::string PathLocation::Path() const {
    return IsRoot() ? "/" : folder + "/" + name;
}

std::string LastNameOf(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        return std::string();
    }
    const std::size_t slash = path.find_last_of('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - slash);
}

int Locate(const std::string& path, LastName last, PathLocation& location) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        location = {};
        return 0;
    }
    const std::string name = LastNameOf(path);
    std::string resolved;
    if (last == LastName::kFollowed || end + 1 < path.size() || name == "." || name == "..") {
        const int error = file_calls::ResolveAll(path, resolved);
        location = Split(resolved);
        return error;
    }
    const std::size_t slash = path.find_last_of('/', end);
    const int error = file_calls::ResolveAll(slash == 0 ? "/" : path.substr(0, slash), resolved);
    if (error != 0) {
        return error;
    }
    location.folder = resolved == "/" ? std::string() : resolved;
    location.name = name;
    return 0;
}

int OpenResolvedFolder(const std::string& folder, file_calls::Descriptor& opened) {
    constexpr int kWalk = O_PATH | O_DIRECTORY | O_NOFOLLOW;
    int error = file_calls::OpenAt(AT_FDCWD, "/", kWalk, opened);
    std::size_t start = 1;
    while (error == 0 && start < folder.size()) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        file_calls::Descriptor next;
        error = file_calls::OpenAt(opened.get(), folder.substr(start, slash - start), kWalk, next);
        opened = std::move(next);
        start = slash + 1;
    }
    return error;
}

bool IsAtOrUnder(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return !path.empty() && path[0] == '/';
    }
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}
