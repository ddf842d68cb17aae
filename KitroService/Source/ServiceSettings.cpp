#include "ServiceSettings.h"

#include <Poco/StringTokenizer.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace {

constexpr const char* kLogDirectoryKey = "kitroservice.logDirectory";
constexpr const char* kSocketDirectoryKey = "kitroservice.socketDirectory";
constexpr const char* kAllowedRootsKey = "kitroservice.allowedRoots";
constexpr const char* kClientUserKey = "kitroservice.clientUser";

bool IsTrustedStatus(const struct stat& status, bool folder) {
    const bool rightKind = folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return rightKind && trustedOwner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The text of a trusted settings file, read through the descriptor that was checked.
bool ReadTrustedFile(const std::string& path, std::string& text) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    bool trusted = ::fstat(descriptor, &status) == 0 && IsTrustedStatus(status, false);
    char buffer[4096];
    ssize_t count;
    while (trusted && (count = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return trusted;
}

uid_t UserId(const std::string& user, bool& known) {
    known = true;
    char* end = nullptr;
    const unsigned long number = std::strtoul(user.c_str(), &end, 10);
    if (!user.empty() && *end == '\0') {
        return static_cast<uid_t>(number);
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(user.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return found->pw_uid;
    }
    known = false;
    return static_cast<uid_t>(-1);
}

// The user who asked for the service: the elevation tools pkexec and sudo name the user they
// raised, and a service started without elevation serves its own user.
uid_t InteractiveUser() {
    for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
        const char* value = std::getenv(variable);
        char* end = nullptr;
        if (::getuid() == 0 && value != nullptr && *value != '\0') {
            const unsigned long uid = std::strtoul(value, &end, 10);
            if (*end == '\0') {
                return static_cast<uid_t>(uid);
            }
        }
    }
    return ::getuid();
}

} // namespace

bool IsTrustedPath(const std::string& path, bool folder) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && IsTrustedStatus(status, folder);
}

ServiceSettings ParseServiceSettings(const std::string& text, std::vector<std::string>& warnings) {
    std::istringstream stream(text);
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> properties(
        new Poco::Util::PropertyFileConfiguration(stream));
    ServiceSettings settings;
    settings.clientUser = InteractiveUser();

    const std::string logDirectory = properties->getString(kLogDirectoryKey, "");
    if (!logDirectory.empty() && !IsTrustedPath(logDirectory, true)) {
        warnings.push_back("log directory " + logDirectory +
                           " is not a folder that only root or this user can write; no log");
    } else {
        settings.logDirectory = logDirectory;
    }
    settings.socketDirectory = properties->getString(kSocketDirectoryKey, settings.socketDirectory);

    const std::string roots = properties->getString(kAllowedRootsKey, "");
    for (const std::string& root : Poco::StringTokenizer(
             roots, ":",
             Poco::StringTokenizer::TOK_TRIM | Poco::StringTokenizer::TOK_IGNORE_EMPTY)) {
        settings.allowedRoots.push_back(root);
    }

    const std::string user = properties->getString(kClientUserKey, "");
    if (!user.empty()) {
        bool known = false;
        const uid_t uid = UserId(user, known);
        if (known) {
            settings.clientUser = uid;
        } else {
            warnings.push_back("unknown client user " + user + "; only root is admitted");
            settings.clientUser = 0;
        }
    }
    return settings;
}

ServiceSettings LoadServiceSettings(std::vector<std::string>& warnings) {
    std::string path = KITRO_SETTINGS_FILE;
    const char* override = std::getenv("KITRO_SETTINGS");
    if (override != nullptr && *override != '\0') {
        if (IsTrustedPath(override, false)) {
            path = override;
        } else {
            warnings.push_back(std::string("KITRO_SETTINGS file ") + override +
                               " is not owned by root or this user, or others may write it;"
                               " ignored");
        }
    }
    std::string text;
    if (!ReadTrustedFile(path, text) && ::access(path.c_str(), F_OK) == 0) {
        text.clear();
        warnings.push_back("settings file " + path +
                           " is not trusted or cannot be read; the defaults apply");
    }
    return ParseServiceSettings(text, warnings);
}
