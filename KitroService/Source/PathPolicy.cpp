#include "PathPolicy.h"

#include "PathLocation.h"
#include "ServiceSettings.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

// The path with every link followed, also one whose target is missing (weakly_canonical keeps
// the name of such a link, though what it leads to may lie anywhere).
bool Followed(const fs::path& absolute, fs::path& followed) {
    fs::path path = absolute;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        followed = fs::weakly_canonical(path, error);
        if (error) {
            return false;
        }
        // The part that exists has no link left; a link just past it dangles.
        fs::path walked;
        fs::path::iterator name = followed.begin();
        for (; name != followed.end(); ++name) {
            walked /= *name;
            if (!fs::exists(fs::symlink_status(walked, error))) {
                return true;
            }
            if (fs::is_symlink(fs::symlink_status(walked, error))) {
                break;
            }
        }
        if (name == followed.end()) {
            return true;
        }
        path = walked.parent_path() / fs::read_symlink(walked, error);
        for (++name; name != followed.end(); ++name) {
            path /= *name;
        }
        if (error) {
            return false;
        }
    }
    return false;
}

// The path as written: its folder's links followed, its own name kept ("." and ".." resolved).
bool WrittenLocation(const fs::path& absolute, std::string& location) {
    const fs::path normal = absolute.lexically_normal();
    fs::path written;
    bool resolved = false;
    if (normal.has_filename() && normal.has_parent_path()) {
        resolved = Followed(normal.parent_path(), written);
        written /= normal.filename();
    } else {
        resolved = Followed(normal, written);
    }
    location = written.lexically_normal().string();
    return resolved;
}

// Where the path leads once every link is followed.
bool FollowedLocation(const fs::path& absolute, std::string& location) {
    fs::path followed;
    const bool resolved = Followed(absolute, followed);
    location = followed.string();
    return resolved;
}

} // namespace

PathPolicy::PathPolicy(const std::vector<std::string>& allowedRoots,
                       const std::vector<std::string>& ownPaths)
    : restricted_(!allowedRoots.empty()) {
    for (const std::string& root : allowedRoots) {
        std::error_code error;
        const fs::path resolved =
            fs::path(root).is_absolute() ? fs::canonical(root, error) : fs::path();
        if (resolved.empty()) {
            unusableRoots_.push_back(
                root + (error ? " (" + error.message() + ")" : " (not an absolute path)"));
        } else if (!fs::is_directory(resolved, error)) {
            unusableRoots_.push_back(root + " (not a folder)");
        } else {
            roots_.push_back(resolved.string());
        }
    }
    for (const std::string& own : ownPaths) {
        std::string location;
        if (own.empty() || own[0] != '/') {
            continue;
        }
        WrittenLocation(own, location);
        ownLocations_.push_back(location);
        FollowedLocation(own, location);
        ownLocations_.push_back(location);
    }
}

bool PathPolicy::Contains(const std::string& resolved) const {
    if (!restricted_) {
        return true;
    }
    for (const std::string& root : roots_) {
        if (IsAtOrUnder(resolved, root)) {
            return true;
        }
    }
    return false;
}

bool PathPolicy::Admits(const std::string& path) const {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    if (!restricted_) {
        return true;
    }
    std::string written;
    std::string followed;
    return WrittenLocation(path, written) && FollowedLocation(path, followed) &&
           Contains(written) && Contains(followed);
}

bool PathPolicy::MayRemove(const std::string& location) const {
    // "/" and the entries directly under it: the system's own top folders.
    if (location.empty() || location.find('/', 1) == std::string::npos) {
        return false;
    }
    for (const std::string& own : ownLocations_) {
        if (IsAtOrUnder(own, location) || IsAtOrUnder(location, own)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PathPolicy> MakeServicePathPolicy(const ServiceSettings& settings) {
    // Both the built-in settings file and the one the environment may name count as the
    // service's own: refusing one more removal is harmless.
    std::vector<std::string> own = {KITRO_SETTINGS_FILE, settings.logDirectory,
                                    settings.socketDirectory};
    const char* named = std::getenv("KITRO_SETTINGS");
    if (named != nullptr && *named != '\0') {
        own.emplace_back(named);
    }
    return std::make_unique<PathPolicy>(settings.allowedRoots, own);
}
