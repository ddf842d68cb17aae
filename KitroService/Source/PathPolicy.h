// Which paths the service may act on for its clients: any path when no allowed roots are
// set, else only paths that lie inside one of the roots both as written (with "." and ".."
// resolved and the parent's links followed) and after following every link.
#pragma once

#include <string>
#include <vector>

class PathPolicy {
public:
    // Roots that do not exist are dropped, as nothing can lie inside them.
    explicit PathPolicy(const std::vector<std::string>& allowedRoots);

    bool IsRestricted() const { return !roots_.empty(); }
    // Whether the path (relative ones against the working folder) may be used.
    bool Admits(const std::string& path) const;

private:
    bool InsideARoot(const std::string& resolved) const;

    std::vector<std::string> roots_;
};
