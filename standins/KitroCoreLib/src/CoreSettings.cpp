/*
 * Resolves the library's four locations from environment variables, falling back to folders under
 * the user's data folder, and tells which identity environment is selected.
 */
#include "CoreSettings.h"

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace kitro_core {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path dataFolder() {
    const std::string xdg = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored as if unset, and HOME is used instead.
    if (!xdg.empty() && fs::path(xdg).is_absolute()) {
        return fs::path(xdg) / "orvex" / "kitro-core";
    }
    const std::string home = environment("HOME");
    if (home.empty() || !fs::path(home).is_absolute()) {
        throw CoreError(KITRO_E_STORE, "neither XDG_DATA_HOME nor HOME names a folder");
    }
    return fs::path(home) / ".local" / "share" / "orvex" / "kitro-core";
}

fs::path location(const char* variable, const char* fallbackName) {
    const std::string value = environment(variable);
    // An empty variable counts as unset; the fallback may itself throw when no data folder is
    // known.
    if (value.empty()) {
        return dataFolder() / fallbackName;
    }
    if (!fs::path(value).is_absolute()) {
        throw CoreError(KITRO_E_STORE, std::string(variable) + " must be an absolute path");
    }
    // lexically_normal folds "." and ".." without touching the disk; e.g. /a/b/../c becomes /a/c.
    return fs::path(value).lexically_normal();
}

} // namespace

CoreSettings CoreSettings::fromEnvironment() {
    // The locations are resolved in turn, and the first failure throws.
    return CoreSettings{location("KITRO_CORE_USER_STORE", "user"),
                        location("KITRO_CORE_ALL_USERS_STORE", "all-users"),
                        location("KITRO_CORE_FEED", "feed"),
                        location("KITRO_CORE_LOG", "KitroCoreLib.log")};
}

bool isProductionEnvironment() {
    // Any value other than exactly "staging", unset included, means production.
    return environment("KITRO_CORE_ENVIRONMENT") != "staging";
}

} // namespace kitro_core
