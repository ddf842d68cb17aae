// Starts the built KitroService with its standard error on a pipe whose reading end is closed,
// as when the terminal or log collector that started it has gone, and shows that the lines it
// can no longer write never stop it serving.
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>
#include <platform/ProcessSpawn.h>

#include "ServiceTestWorld.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace nkfoundation;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The service's socket file is this name plus ".socket" in the socket directory; its appearance
// signals that the service is serving.
constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";

class ClosedStandardErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern is copied into a writable,
        // NUL-terminated buffer.
        const std::string pattern = (fs::temp_directory_path() / "kitro-stderr-XXXXXX").string();
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        root_ = folder.data();
        fs::create_directory(root_ / "sock");
        fs::permissions(root_ / "sock", fs::perms::owner_all);
        fs::create_directory(root_ / "log");
        const fs::path settings = root_ / "kitro.properties";
        // The settings put the service's socket and log directories inside the temporary root;
        // KITRO_SETTINGS is exported so the spawned service inherits it.
        std::ofstream(settings) << "kitroservice.socketDirectory = " << (root_ / "sock").string()
                                << "\nkitroservice.logDirectory = " << (root_ / "log").string()
                                << "\n";
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
        ::setenv("KITRO_SETTINGS", settings.c_str(), 1);
    }

    // Ends the service started under pid_ and removes the whole temporary root.
    void TearDown() override { kitro_service_tests::EndServiceAndRemoveWorld(pid_, root_); }

    // Starts the service with standard error on a pipe nobody reads any more.
    void StartWithClosedStandardError() {
        int ends[2];
        // The reading end is closed at once, so every later write to the other end fails with a
        // broken pipe; O_CLOEXEC keeps the pipe's own descriptors out of the child, which gets the
        // writing end only as its standard error.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        // The test's own standard error is saved and restored right after the spawn, so only the
        // child keeps the dead pipe as descriptor 2.
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        const char* bin = std::getenv("KITRO_BIN_DIR");
        const std::error_code error = platform::spawnProcess(
            std::string(bin != nullptr ? bin : ".") + "/KitroService", {}, {}, pid_);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        ::close(ends[1]);
        ASSERT_FALSE(error) << error.message();
        // Waits up to 200 × 25 ms = 5 seconds for the socket file.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (fs::exists(root_ / "sock" / (std::string(kPipeName) + ".socket"))) {
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the service's pipe did not appear";
    }

    // One connection: the handshake, one request, the end of transmission. Answers whether the
    // request succeeded.
    bool ServeOneConnection() {
        const base::AutoReleaseScope pool;
        const Ref<io::WinNamedPipe> pipe =
            io::ConnectPipe(data::MakeLiteral(kPipeName), (root_ / "sock").string(),
                            platform::PeerPolicy({::geteuid()}));
        const Ref<ncomm::NCClient> client = ncomm::ConnectClient(pipe.get());
        const ncomm::NCReply reply =
            client->Call(data::MakeLiteral("NCOMM_PING"),
                         data::MakeMapOf(data::MakeLiteral("a"), data::MakeLiteral("b")));
        client->EndTransmission();
        pipe->Close();
        // A zero status counts as success; anything else, or an exception from connecting or
        // calling, counts as not served.
        return reply.status == 0;
    }

    fs::path root_;
    pid_t pid_ = 0;
};

TEST_F(ClosedStandardErrorTest, TheServiceServesOneHundredConnectionsInARow) {
    StartWithClosedStandardError();
    for (int connection = 0; connection < 100; ++connection) {
        bool served = false;
        try {
            served = ServeOneConnection();
        } catch (...) {
            // The service went away: reported just below.
        }
        ASSERT_TRUE(served) << "connection " << connection << " was not served";
    }
    platform::ProcessExit exit;
    // A zero wait only looks: timed_out means the service is still running after all 100
    // connections.
    EXPECT_EQ(platform::waitForProcessExit(pid_, 0ms, exit), std::errc::timed_out)
        << "the service ended (signal " << exit.signal << ", code " << exit.exitCode << ")";
}

} // namespace
