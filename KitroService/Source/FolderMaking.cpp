/*
 * Makes the missing folders of an absolute path. It splits the path into names, has
 * ResolveLeadingNames resolve the existing leading part once and checks the policy. It then
 * creates each missing name inside the descriptor of the one before it, so the chain never goes
 * back through a textual path that could be swapped.
 */
#include "FolderMaking.h"

#include "FileCalls.h"
#include "PathLocation.h"
#include "PathPolicy.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

using file_calls::Descriptor;

namespace {

// The names of an absolute path, without empty names and ".".
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < path.size()) {
        // For example, "/a//./b/.." gives a, b and "..", and ".." is kept for MakeFolders to
        // judge.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = slash + 1;
    }
    return names;
}

// The names joined below path.
std::string JoinNames(const std::vector<std::string>& names, std::string path) {
    for (const std::string& name : names) {
        path += (path.back() == '/' ? "" : "/") + name;
    }
    return path;
}

} // namespace

int MakeFolders(const PathPolicy& policy, const std::string& path) {
    // The deepest folder on the way that exists, its links resolved once.
    const std::vector<std::string> names = NamesOf(path);
    std::size_t existing = 0;
    std::string resolved;
    if (const int error = ResolveLeadingNames(names, existing, resolved)) {
        return error;
    }
    if (existing == names.size()) {
        // Every name exists, so nothing is made; the path must still be admitted, and it counts as
        // made only when its resolution is a folder.
        if (!policy.Admits(path)) {
            return EACCES;
        }
        struct stat status {};
        const bool folder =
            file_calls::StatAt(AT_FDCWD, resolved, status, 0) == 0 && S_ISDIR(status.st_mode);
        return folder ? 0 : ENOTDIR;
    }
    std::vector<std::string> missing(names.begin() + existing, names.end());
    if (std::find(missing.begin(), missing.end(), "..") != missing.end()) {
        return ENOENT; // a folder that is not there cannot be left by ".."
    }
    if (!policy.Contains(JoinNames(missing, resolved))) {
        return EACCES;
    }
    Descriptor folder;
    int error = OpenResolvedFolder(resolved, folder);
    for (std::size_t i = 0; error == 0 && i < missing.size(); ++i) {
        error = file_calls::MakeFolderAt(folder.get(), missing[i], 0777);
        Descriptor next;
        // EEXIST is accepted so that a folder made by someone else in the meantime is used; when
        // the name cannot be opened as a folder, the loop ends with that error.
        if (error == 0 || error == EEXIST) {
            error = file_calls::OpenAt(folder.get(), missing[i], O_PATH | O_DIRECTORY | O_NOFOLLOW,
                                       next);
        }
        folder = std::move(next);
    }
    return error;
}
