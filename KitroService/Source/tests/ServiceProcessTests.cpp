// The service process's own pieces: the escaping of log text, the trace of refused peers and
// the single-instance lock.
#include "LogEscape.h"
#include "RefusedPeerLog.h"
#include "ServiceInstance.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LogEscapeTest, ControlCharactersBecomeEscapesAndAllElseStays) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"/tmp/plain path.txt", "/tmp/plain path.txt"},
        {"/tmp/a\nForged line", "/tmp/a\\nForged line"},
        {"a\r\nb", "a\\r\\nb"},
        {std::string("nul\0tab\tesc\x1b"
                     "del\x7f",
                     16),
         "nul\\x00tab\\x09esc\\x1bdel\\x7f"},
        {"csi\xc2\x9b"
         "end",
         "csi\\xc2\\x9bend"},
        {"\xc3\xa9t\xc3\xa9 \xc2\xa0", "\xc3\xa9t\xc3\xa9 \xc2\xa0"}, // letters, no-break space
        {"\xc2", "\xc2"},                                             // cut short: not a control
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped) << c.escaped;
    }
}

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
