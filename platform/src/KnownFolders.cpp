#include "platform/KnownFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

// The value of an environment variable when it holds an absolute path; empty otherwise.
std::string absolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return {};
    }
    return value;
}

// True when `path` is a folder (not a link to one) that only the current user can reach.
bool isPrivateFolderOfCurrentUser(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    const bool noGroupOrOtherRights = (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && noGroupOrOtherRights;
}

} // namespace

std::string roamingAppDataFolder() {
    std::string folder = absolutePathFromEnvironment("XDG_DATA_HOME");
    if (!folder.empty()) {
        return folder;
    }
    const std::string home = absolutePathFromEnvironment("HOME");
    if (home.empty()) {
        return {};
    }
    return home + (home.back() == '/' ? "" : "/") + ".local/share";
}

std::string temporaryFolder() {
    std::string folder = absolutePathFromEnvironment("TMPDIR");
    return folder.empty() ? std::string("/tmp") : folder;
}

std::string runtimeFolderLocation() {
    const std::string folder = absolutePathFromEnvironment("XDG_RUNTIME_DIR");
    if (!folder.empty()) {
        return folder;
    }
    const std::string temporary = temporaryFolder();
    return temporary + (temporary.back() == '/' ? "" : "/") + "orvex-" +
           std::to_string(::geteuid());
}

std::string runtimeFolder() {
    const std::string folder = runtimeFolderLocation();
    // mkdir never follows a link in the last component and fails on anything already there, so
    // an existing entry is judged by the check below whatever made it.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        return {};
    }
    return isPrivateFolderOfCurrentUser(folder) ? folder : std::string();
}

} // namespace platform
