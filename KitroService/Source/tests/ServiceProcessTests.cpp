// The service process's own pieces: the trace of refused peers and the single-instance lock.
#include "RefusedPeerLog.h"
#include "ServiceInstance.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Up to kLinesPerWindow refusals in one window each get a line naming uid and pid, and later ones
// in that window get an empty string. The first refusal of the next window, here from another
// peer, carries the count of 2 suppressed. So the count is shared across peers, not kept per peer,
// and the line after it is plain again.
TEST(RefusedPeerLogTest, OneLinePerRefusalUntilTheWindowIsFullThenACountOfTheRest) {
    RefusedPeerLog log;
    const auto start = RefusedPeerLog::Clock::now();
    const platform::PeerCredentials peer{4242, 1000, 1000};
    for (int32_t i = 0; i < RefusedPeerLog::kLinesPerWindow; ++i) {
        EXPECT_EQ(log.LineFor(peer, start + i * 1ms),
                  "Refused a connection from uid 1000, pid 4242");
    }
    EXPECT_EQ(log.LineFor(peer, start + 1s), "");
    EXPECT_EQ(log.LineFor(peer, start + 2s), "");

    const auto nextWindow = start + RefusedPeerLog::kWindow;
    EXPECT_EQ(log.LineFor({7, 0, 0}, nextWindow),
              "Refused a connection from uid 0, pid 7 (2 more refused since the last such line)");
    EXPECT_EQ(log.LineFor(peer, nextWindow + 1ms), "Refused a connection from uid 1000, pid 4242");
}

class SingleInstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitro-lock-XXXXXX";
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

// Acquire returns an empty error on success and operation_would_block while another object holds
// the lock. Using the first lock file as a folder gives not_a_directory, and Path reports the lock
// path even when Acquire fails.
TEST_F(SingleInstanceLockTest, OnlyALockHeldElsewhereReadsAsAnotherInstance) {
    SingleInstanceLock first;
    EXPECT_FALSE(first.Acquire(folder_));
    SingleInstanceLock second;
    EXPECT_EQ(second.Acquire(folder_), std::errc::operation_would_block);

    const struct {
        fs::path folder;
        std::errc error;
    } failures[] = {
        {folder_ / "missing", std::errc::no_such_file_or_directory},
        {folder_ / "ESCALATEDPRIVILEGEFILEOPERATIONDAEMON.lock" / "x", std::errc::not_a_directory},
    };
    for (const auto& failure : failures) {
        SingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire(failure.folder), failure.error) << failure.folder;
        EXPECT_EQ(lock.Path(),
                  (failure.folder / "ESCALATEDPRIVILEGEFILEOPERATIONDAEMON.lock").string());
    }
}

} // namespace
