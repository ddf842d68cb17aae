#include "ServiceSettings.h"

#include <Poco/StringTokenizer.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kLogDirectoryKey = "kitroservice.logDirectory";
constexpr const char* kSocketDirectoryKey = "kitroservice.socketDirectory";
constexpr const char* kAllowedRootsKey = "kitroservice.allowedRoots";
constexpr const char* kClientUserKey = "kitroservice.clientUser";

// Why a file or folder with this status may not steer the service; empty when it may.
std::string UntrustedReason(const struct stat& status, bool folder) {
    if (S_ISLNK(status.st_mode)) {
        return "is a symbolic link";
    }
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        return folder ? "is not a folder" : "is not a regular file";
    }
    if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
        return "is owned by uid " + std::to_string(status.st_uid) + ", neither root nor uid " +
               std::to_string(::geteuid());
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("is writable by others (mode ") + mode + ")";
    }
    return std::string();
}

std::string ErrorText(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The text of the settings file at path, read through the descriptor that was checked; false
// when there is no such file. A file that exists but is not trusted raises SettingsRefused.
bool ReadTrustedFile(const std::string& path, std::string& text) {
    const auto refuse = [&path](const std::string& why) {
        throw SettingsRefused("settings file " + path + " " + why + "; refusing to start");
    };
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        refuse("cannot be examined: " + ErrorText(errno));
    }
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0) {
        refuse(errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + ErrorText(errno));
    }
    std::string why = ::fstat(descriptor, &status) == 0 ? UntrustedReason(status, false)
                                                        : "cannot be examined: " + ErrorText(errno);
    char buffer[4096];
    ssize_t count = 0;
    while (why.empty() && (count = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    if (why.empty() && count < 0) {
        why = "cannot be read: " + ErrorText(errno);
    }
    ::close(descriptor);
    if (!why.empty()) {
        refuse(why);
    }
    return true;
}

// A user id written as a plain decimal number: digits only (no sign, no blank) and below the
// last id, so that no text can wrap round to another user, root included.
bool UserNumber(const std::string& text, uid_t& uid) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (errno != 0 || number >= static_cast<uid_t>(-1)) {
        return false;
    }
    uid = static_cast<uid_t>(number);
    return true;
}

// A user id written as a plain decimal number, or a user name. A number that is no user id (a
// sign, or beyond the last id) is taken for a name.
uid_t UserId(const std::string& user, bool& known) {
    known = true;
    uid_t number = 0;
    if (UserNumber(user, number)) {
        return number;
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
        uid_t uid = 0;
        if (::getuid() == 0 && value != nullptr && UserNumber(value, uid)) {
            return uid;
        }
    }
    return ::getuid();
}

} // namespace

bool IsTrustedPath(const std::string& path, bool folder) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && UntrustedReason(status, folder).empty();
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
    std::string text;
    const char* override = std::getenv("KITRO_SETTINGS");
    const bool overridden = override != nullptr && *override != '\0';
    if (overridden && ReadTrustedFile(override, text)) {
        return ParseServiceSettings(text, warnings);
    }
    if (overridden) {
        warnings.push_back(std::string("KITRO_SETTINGS file ") + override +
                           " does not exist; " KITRO_SETTINGS_FILE " applies");
    }
    ReadTrustedFile(KITRO_SETTINGS_FILE, text);
    return ParseServiceSettings(text, warnings);
}
