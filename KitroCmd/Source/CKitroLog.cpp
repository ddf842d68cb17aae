// The log part of CKitro: the log folder, the start of the log and its context name.
#include "CKitro.h"

#include "CoreLibLog.h"

#include "platform/KnownFolders.h"

#include <filesystem>
#include <iostream>
#include <system_error>

namespace {

constexpr const char* kLogSubfolder = "Orvex/Kitro ZQ/Log/";
constexpr const char* kContextName = "KitroCmd";

} // namespace

std::string CKitro::roamingAppDataFolder() {
    // Cached for the rest of the process after the first non-empty answer; an empty answer is not
    // kept, so the platform is asked again on the next call.
    static std::string folder;
    if (folder.empty()) {
        folder = platform::roamingAppDataFolder();
    }
    return folder;
}

std::string CKitro::logFolder() {
    static std::string folder;
    if (folder.empty()) {
        const std::string roaming = roamingAppDataFolder();
        if (!roaming.empty()) {
            // A slash is added only when the roaming folder lacks one, so "R" and "R/" both give
            // "R/Orvex/Kitro ZQ/Log/" and the result always ends in '/'.
            folder = roaming + (roaming.back() == '/' ? "" : "/") + kLogSubfolder;
        }
    }
    return folder;
}

KitroStatus CKitro::createLogPath() {
    namespace fs = std::filesystem;
    const std::string folder = logFolder();
    if (folder.empty()) {
        return kStatusLogFolderUnavailable;
    }
    // Without its trailing slash, so that a file of the folder's name is found as a file.
    const fs::path withoutSlash = fs::path(folder).parent_path();
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing; create_directories sets or
    // clears the same error_code, so only its outcome decides the result below.
    const fs::file_status status = fs::status(withoutSlash, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) {
            return 0;
        }
        std::cout << "CKitro::createLogPath: A file with the same name as the log path exists!"
                  << std::endl;
        return kStatusLogPathIsAFile;
    }
    // Creates every missing parent as well; any error becomes kStatusLogFolderUnavailable, and
    // success is 0.
    fs::create_directories(folder, error);
    return error ? kStatusLogFolderUnavailable : 0;
}

KitroStatus CKitro::initLogger() {
    const KitroStatus status = createLogPath();
    if (status < 0) {
        std::cout << "CKitro::initLogger: createLogPath() failed, status = " << status << "!"
                  << std::endl;
        return status;
    }
    // Runs only after the folder is known to exist, because CoreLibLog::init requires an existing
    // folder.
    CoreLibLog::init(logFolder(), kContextName);
    return 0;
}

void CKitro::setLogContext(const std::string& contextName) {
    CoreLibLog::setContext(contextName);
}
