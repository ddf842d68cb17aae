// Which paths the service may act on for its clients, and which entries it must never remove
// or replace. Allowed roots are resolved once, when the policy is made.
#pragma once

#include "PathLocation.h"

#include <memory>
#include <string>
#include <vector>

struct ServiceSettings;

class PathPolicy {
public:
    // With allowed roots, only paths inside a usable one are admitted; a root that cannot be
    // resolved (a typo, an unmounted volume) admits nothing. ownPaths are the service's own
    // files and folders, which no command may remove or replace.
    explicit PathPolicy(const std::vector<std::string>& allowedRoots,
                        const std::vector<std::string>& ownPaths = {});

    // Roots were set but none of them can be used: every path command is refused.
    bool AdmitsNothing() const { return restricted_ && roots_.empty(); }
    // The configured roots that could not be resolved, each with the reason.
    const std::vector<std::string>& UnusableRoots() const { return unusableRoots_; }

    // Whether an absolute path may be used: it lies inside a root both as written (its folder's
    // links followed, its own name kept) and after following every link. With roots the path is
    // resolved for that, once, and the resolution is handed to the caller when it asks, so that
    // it need not resolve the path again; without roots it is left empty.
    bool Admits(const std::string& path, ResolvedPath* resolution = nullptr) const;
    // Whether a resolved location (no link, "." or ".." in it) lies inside a root; always true
    // without roots.
    bool Contains(const std::string& resolved) const;
    // Whether the entry at a location (its folder resolved, its own name kept) may be removed or
    // replaced: never "/", an entry directly under it, or the service's own files and folders,
    // anything inside them or anything holding them.
    bool MayRemove(const std::string& location) const;

private:
    bool restricted_ = false;
    std::vector<std::string> roots_;
    std::vector<std::string> unusableRoots_;
    std::vector<std::string> ownLocations_;
};

// The policy of a running service: its allowed roots, and as its own the settings file, the log
// folder and the socket folder.
std::unique_ptr<PathPolicy> MakeServicePathPolicy(const ServiceSettings& settings);
