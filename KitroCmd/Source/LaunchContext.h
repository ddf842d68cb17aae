// What the launch command needs: the argument of the process to start and the application
// directory in which the product's own desktop application is looked up.
#pragma once

#include "KitroStatus.h"

#include <memory>
#include <string>
#include <vector>

namespace VoObjects::Hopline::Standalone {
class PCDConnector;
}

class LaunchContext {
public:
    // The product's own desktop application in the directory.
    static constexpr const char* kDesktopSpecifier = "kitro-7.0";

    explicit LaunchContext(const std::string& argument);
    ~LaunchContext();
    LaunchContext(const LaunchContext&) = delete;
    LaunchContext& operator=(const LaunchContext&) = delete;

    // 0 and the executable path of the first directory entry whose specifier is exactly
    // kDesktopSpecifier; -1 when there is none or the directory cannot be read.
    KitroStatus findAppPath(std::string& path);

    // True, with the path that `path` leads to after following links, when `path` is absolute
    // and leads to an existing regular file; otherwise false, with a line in the tool's log. A
    // bare name would be looked up through PATH and could start anything.
    static bool startableExecutable(const std::string& path, std::string& executable);

    const std::vector<std::string>& arguments() const { return arguments_; }

private:
    VoObjects::Hopline::Standalone::PCDConnector& connector();

    std::vector<std::string> arguments_;
    std::unique_ptr<VoObjects::Hopline::Standalone::PCDConnector> connector_;
};
