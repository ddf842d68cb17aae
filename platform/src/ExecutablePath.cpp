/*
 * Finds the running program's path by reading the /proc/self/exe link, and derives its folder and
 * paths beside it; each failure gives an empty string.
 */
#include "platform/ExecutablePath.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts silently, so a result filling the whole buffer may be cut: with 4096 bytes
        // and length 4096, the buffer doubles to 8192 and the read is tried again.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string executableDirectory() {
    const std::string path = executablePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // For "/prog", the slash is at 0, which gives "/" rather than an empty folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string pathBesideExecutable(const std::string& fileName) {
    const std::string folder = executableDirectory();
    if (folder.empty()) {
        return {};
    }
    // At the root folder, no second slash is added: "/" plus "x" gives "/x".
    return folder == "/" ? folder + fileName : folder + "/" + fileName;
}

} // namespace platform
