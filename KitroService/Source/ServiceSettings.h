// The service's settings, read from the properties file (KITRO_SETTINGS_FILE, or the file
// named by KITRO_SETTINGS when that file is one that only root or the service's own user can
// have written).
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <vector>

struct ServiceSettings {
    // Where "KitroEscalatedPrivilege.log" and its level markers live; empty: no log.
    std::string logDirectory;
    // Where the pipe's socket and the single-instance lock live.
    std::string socketDirectory = "/run/orvex";
    // When set, the only places whose paths the commands may use.
    std::vector<std::string> allowedRoots;
    // The interactive user admitted as a client beside root: by default the user that pkexec
    // or sudo raised the service for, else the user that runs it.
    uid_t clientUser = static_cast<uid_t>(-1);
};

// Whether a file or folder may steer the service: owned by root or by the service's user and
// writable by no one else.
bool IsTrustedPath(const std::string& path, bool folder);

// A settings file that exists but may not steer the service; what() names the file and why.
class SettingsRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the settings. A missing file gives the defaults; a file that exists but is not trusted
// or cannot be read raises SettingsRefused, so that restrictions written there (allowed roots)
// are never dropped silently. Lesser problems (an unknown user, an unsafe log folder, a
// KITRO_SETTINGS file that does not exist) are described in warnings and the affected setting
// keeps its default.
ServiceSettings LoadServiceSettings(std::vector<std::string>& warnings);

// The settings in a properties text ("key = value" lines); exposed for tests.
ServiceSettings ParseServiceSettings(const std::string& text, std::vector<std::string>& warnings);
