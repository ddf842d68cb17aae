#include "platform/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// True when `info` is of a folder (not a link to one) that only the current user can reach.
bool isPrivateFolderOfCurrentUser(const struct stat& info) {
    const bool noGroupOrOtherRights = (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && noGroupOrOtherRights;
}

// The run-time folder made when missing and examined without following a link: 0 with `info`
// filled, or the errno value of what failed.
int makeAndExamineRuntimeFolder(const std::string& folder, struct stat& info) {
    // mkdir never follows a link in the last component and fails on anything already there, so
    // an existing entry is judged by its own status whatever made it.
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        return errno;
    }
    return ::lstat(folder.c_str(), &info) == 0 ? 0 : errno;
}

// "name, uid N" for a user the system knows, "uid N" otherwise.
std::string ownerText(uid_t owner) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const std::string uid = "uid " + std::to_string(owner);
    if (::getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return std::string(found->pw_name) + ", " + uid;
    }
    return uid;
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
    struct stat info {};
    if (makeAndExamineRuntimeFolder(folder, info) != 0) {
        return {};
    }
    return isPrivateFolderOfCurrentUser(info) ? folder : std::string();
}

std::string runtimeFolderRefusal() {
    const std::string folder = runtimeFolderLocation();
    const std::string named = "the run-time folder \"" + folder + "\"";
    struct stat info {};
    if (const int error = makeAndExamineRuntimeFolder(folder, info)) {
        return named + " cannot be made or examined (" + std::strerror(error) + ")";
    }
    if (isPrivateFolderOfCurrentUser(info)) {
        return {};
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    const char* kind = S_ISDIR(info.st_mode)   ? ""
                       : S_ISLNK(info.st_mode) ? "link, "
                                               : "not a folder, ";
    return named + " (" + kind + "owner " + ownerText(info.st_uid) + ", mode " + mode +
           ") is not a private folder of this user (mode 0700)";
}

} // namespace platform
