// Where the library keeps its stores, its feed and its log, read from the environment with
// defaults under the user's data folder.
#pragma once

#include <filesystem>

namespace kitro_core {

struct CoreSettings {
    std::filesystem::path userStore;
    std::filesystem::path allUsersStore;
    std::filesystem::path feed;
    std::filesystem::path logFile;

    // Throws CoreError(KITRO_E_STORE) when a location is relative or no data folder is known.
    static CoreSettings fromEnvironment();
};

// KITRO_CORE_ENVIRONMENT=staging selects the staging identity environment.
bool isProductionEnvironment();

} // namespace kitro_core
