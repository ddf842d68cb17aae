#include "PathPolicy.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

PathPolicy::PathPolicy(const std::vector<std::string>& allowedRoots) {
    for (const std::string& root : allowedRoots) {
        std::error_code error;
        const fs::path resolved = fs::canonical(root, error);
        if (!error) {
            roots_.push_back(resolved.string());
        }
    }
}

bool PathPolicy::InsideARoot(const std::string& resolved) const {
    for (const std::string& root : roots_) {
        if (resolved == root || (resolved.compare(0, root.size(), root) == 0 &&
                                 (root.back() == '/' || resolved[root.size()] == '/'))) {
            return true;
        }
    }
    return false;
}

bool PathPolicy::Admits(const std::string& path) const {
    if (roots_.empty()) {
        return true;
    }
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error).lexically_normal();
    if (error) {
        return false;
    }
    // The path as written: its parent resolved, its last name kept, so a link is judged by
    // where it lies.
    fs::path written = absolute;
    if (absolute.has_filename() && absolute.has_parent_path()) {
        written = fs::weakly_canonical(absolute.parent_path(), error) / absolute.filename();
    } else {
        written = fs::weakly_canonical(absolute, error);
    }
    if (error) {
        return false;
    }
    // And where every link leads.
    const fs::path followed = fs::weakly_canonical(absolute, error);
    return !error && InsideARoot(written.lexically_normal().string()) &&
           InsideARoot(followed.string());
}
