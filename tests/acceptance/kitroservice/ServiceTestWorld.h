// What the service's acceptance tests share: ending a service they started and removing its
// private world.
#pragma once

#include <platform/ProcessSpawn.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>

namespace kitro_service_tests {

// Kills the service (when one was started) and removes the test's private folder.
inline void EndServiceAndRemoveWorld(pid_t service, const std::filesystem::path& root) {
    if (service != 0) {
        ::kill(service, SIGKILL);
        platform::ProcessExit exit;
        (void)platform::waitForProcessExit(service, std::chrono::milliseconds(5000), exit);
    }
    std::filesystem::remove_all(root);
}

} // namespace kitro_service_tests
