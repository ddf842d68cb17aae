/*
 * Sets up a private folder holding socket, log and work folders and a settings file naming them,
 * exported through KITRO_SETTINGS. It then starts the service with its standard error kept there
 * and waits for its socket; EndService stops it and deletes the folder. The remaining functions
 * build request bytes, read memory figures from /proc and make library strings.
 */
#include "BenchService.h"

#include <nkfoundation/data/Strings.h>
#include <nkfoundation/util/INKEncoding.h>
#include <platform/ExecutablePath.h>
#include <platform/ProcessSpawn.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kitro_service_bench {

namespace fs = std::filesystem;

BenchWorld PrepareWorld() {
    char pattern[] = "/tmp/kitro-service-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const BenchWorld world{pattern};
    fs::create_directory(world.socketFolder());
    // The socket folder gets read, write and search for its owner only.
    fs::permissions(world.socketFolder(), fs::perms::owner_all);
    fs::create_directories(world.folder / "log");
    std::ofstream(world.folder / "log" / "KitroLog_Debug") << "";
    fs::create_directories(world.workFolder());
    const fs::path settings = world.folder / "kitro.properties";
    std::ofstream(settings) << "kitroservice.socketDirectory = " << world.socketFolder().string()
                            << "\nkitroservice.logDirectory = " << (world.folder / "log").string()
                            << "\nkitroservice.allowedRoots = " << world.workFolder().string()
                            << "\n";
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    ::setenv("KITRO_SETTINGS", settings.c_str(), 1);
    return world;
}

pid_t StartService(const BenchWorld& world) {
    const char* named = std::getenv("KITRO_BENCH_SERVICE");
    const fs::path service =
        named != nullptr ? fs::path(named)
                         : fs::path(platform::executablePath()).parent_path() / "KitroService";
    // The child takes its standard error from this process when spawned, so descriptor 2 points at
    // service.err only around the call and is then restored from the saved copy.
    const int saved = ::dup(STDERR_FILENO);
    const int errors = ::open((world.folder / "service.err").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(errors, STDERR_FILENO);
    pid_t pid = 0;
    const std::error_code error = platform::spawnProcess(service.string(), {}, {}, pid);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(errors);
    if (error) {
        std::fprintf(stderr, "cannot start %s: %s\n", service.c_str(), error.message().c_str());
        std::exit(1);
    }
    const fs::path socket = world.socketFolder() / (std::string(kPipeName) + ".socket");
    // Waits up to 500 tries of 10 ms, about five seconds, for the socket; the pid is returned even
    // if the socket never appears.
    for (int tries = 0; tries < 500 && !fs::exists(socket); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

void EndService(pid_t service, const BenchWorld& world) {
    ::kill(service, SIGTERM);
    platform::ProcessExit exit;
    (void)platform::waitForProcessExit(service, std::chrono::milliseconds(5000), exit);
    fs::remove_all(world.folder);
}

void AppendWord(std::vector<uint8_t>& bytes, uint32_t word) {
    // Most significant byte first: 0x01020304 gives 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
}

void AppendExistRequestHead(std::vector<uint8_t>& bytes) {
    AppendWord(bytes, 6); // the request list
    AppendWord(bytes, 2);
    AppendWord(bytes, 4); // "Exist"
    AppendWord(bytes, 5);
    // Names are padded with zero bytes to a multiple of four: "Exist" to eight bytes, "x" to four.
    bytes.insert(bytes.end(), {'E', 'x', 'i', 's', 't', 0, 0, 0});
    AppendWord(bytes, 7); // the arguments: one pair
    AppendWord(bytes, 1);
    AppendWord(bytes, 4); // "x"
    AppendWord(bytes, 1);
    bytes.insert(bytes.end(), {'x', 0, 0, 0});
}

double StatusMiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Matches the key and its colon only at the start of a line. stod skips the blanks and
        // stops before the " kB" unit, so "VmRSS:   20480 kB" gives 20.0. A missing line or an
        // unreadable file gives 0.
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

nkfoundation::data::INKString* Text(const std::string& text) {
    using namespace nkfoundation;
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

} // namespace kitro_service_bench
