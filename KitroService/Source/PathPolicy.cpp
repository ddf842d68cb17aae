/*
 * Decides which absolute paths the service may act on for clients and which entries it must not
 * remove. The constructor canonicalizes each allowed root once, keeping it as usable or recording
 * it with a reason, and records both resolved forms of each own path. Admits resolves a request
 * path and requires both forms to pass Contains. MayRemove compares a location against the own
 * locations in both directions.
 */
#include "PathPolicy.h"

#include "ServiceSettings.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Restriction follows from roots being configured, not from any being usable, so a list whose
// roots all fail admits nothing rather than everything.
PathPolicy::PathPolicy(const std::vector<std::string>& allowedRoots,
                       const std::vector<std::string>& ownPaths)
    : restricted_(!allowedRoots.empty()) {
    for (const std::string& root : allowedRoots) {
        std::error_code error;
        const fs::path resolved =
            fs::path(root).is_absolute() ? fs::canonical(root, error) : fs::path();
        // An empty result means either a relative root or a failed canonical, told apart by
        // whether error was set.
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
        if (own.empty() || own[0] != '/') {
            continue;
        }
        ResolvedPath resolution;
        if (ResolveOnce(own, resolution) != 0) {
            // An own path that cannot be resolved is kept as given in both slots, so it still
            // blocks removal.
            resolution.written = resolution.followed = own;
        }
        ownLocations_.push_back(resolution.written);
        ownLocations_.push_back(resolution.followed);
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

bool PathPolicy::Admits(const std::string& path, ResolvedPath* resolution) const {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    if (!restricted_) {
        return true;
    }
    ResolvedPath resolved;
    // Checking both forms refuses, for example, a link inside a root whose target lies outside it.
    if (ResolveOnce(path, resolved) != 0 || !Contains(resolved.written) ||
        !Contains(resolved.followed)) {
        return false;
    }
    if (resolution != nullptr) {
        *resolution = std::move(resolved);
    }
    return true;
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
