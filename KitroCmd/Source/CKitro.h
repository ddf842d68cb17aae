// The wrapper through which KitroCmd calls the core library; here, the part that prepares the
// tool's log folder and starts its log.
#pragma once

#include "KitroStatus.h"

#include <string>

class CKitro {
public:
    // Statuses of the log set-up; printed, never stored as a command's status.
    static constexpr KitroStatus kStatusLogPathIsAFile = -162;
    static constexpr KitroStatus kStatusLogFolderUnavailable = -163;

    // Creates the log folder and starts the log facade. On failure prints why and returns the
    // status; the tool then runs without a log. Never throws.
    static KitroStatus initLogger();

    // Makes sure the log folder exists: 0 when it does or was created with its parents;
    // kStatusLogPathIsAFile (with a line on standard output) when something else has its name;
    // kStatusLogFolderUnavailable when the folder is unknown or cannot be created.
    static KitroStatus createLogPath();

    // "<roaming application data>/Orvex/Kitro ZQ/Log/"; empty while the roaming folder is
    // unknown. Kept once found.
    static std::string logFolder();

    // The user's roaming application-data folder; empty when unknown. Kept once found.
    static std::string roamingAppDataFolder();
};
