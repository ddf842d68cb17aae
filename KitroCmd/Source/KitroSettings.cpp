/*
 * Turns three entries of the shared settings file into values the tool uses, each with a fallback
 * when the entry is missing or empty: the error-details address falls back to a built-in host, the
 * client secret to empty, and the library path to a file beside the executable.
 */
#include "KitroSettings.h"

// The settings reader of the application directory, shared so that both read one file alike.
#include "platform/Settings.h"

#include "platform/ExecutablePath.h"

namespace kitro_settings {

namespace {

constexpr const char* kErrorDetailsHostKey = "kitrocmd.error_details_host";
constexpr const char* kDefaultErrorDetailsHost = "https://www.orvex.com";
constexpr const char* kErrorDetailsPath = "/go/kitro_error_details";
constexpr const char* kProductionSecretKey = "selvra.client_secret.production";
constexpr const char* kStagingSecretKey = "selvra.client_secret.staging";
constexpr const char* kLibraryPathKey = "selvra.library_path";
constexpr const char* kLibraryFileName = "libSelvraLib.so";

} // namespace

std::string errorDetailsAddress() {
    std::string host = platform::settingValue(kErrorDetailsHostKey, "");
    if (host.empty()) {
        host = kDefaultErrorDetailsHost;
    }
    // Trailing slashes are stripped because the path added next starts with one; a host ending in
    // "//" loses both, giving a single slash at the join.
    while (!host.empty() && host.back() == '/') {
        host.pop_back();
    }
    return host + kErrorDetailsPath;
}

std::string selvraClientSecret(bool production) {
    return platform::settingValue(production ? kProductionSecretKey : kStagingSecretKey, "");
}

std::string selvraLibraryPath() {
    const std::string configured = platform::settingValue(kLibraryPathKey, "");
    return configured.empty() ? platform::pathBesideExecutable(kLibraryFileName) : configured;
}

} // namespace kitro_settings
