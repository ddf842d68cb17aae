/*
 * Tests the service logger and its background channel. Marker files in a folder, or in a
 * colon-separated list of folders, choose the level. InitServiceLogger opens the log in a folder
 * and clears logs of earlier runs, and the Log* helpers write one escaped, prefixed line per call.
 * Output goes through a BackgroundLogChannel, so each test closes the channel or shuts the logger
 * down before reading the file; TearDown shuts it down again, so a second shut-down must do no
 * harm. The last test gives the channel a stalled sink to check that its queue is bounded and
 * reports what it drops.
 */
#include "BackgroundLogChannel.h"
#include "ServiceLogger.h"

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ServiceLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitro-log-XXXXXX";
        // mkdtemp replaces the Xs in place and creates the folder, so each test gets its own empty
        // folder for markers and logs.
        folder_ = ::mkdtemp(pattern);
    }
    void TearDown() override {
        ShutdownServiceLogger();
        fs::remove_all(folder_);
    }
    void Touch(const std::string& name) const { std::ofstream(folder_ / name) << ""; }
    std::string LogText() const {
        std::ifstream file(folder_ / "KitroEscalatedPrivilege.log");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

// The results are Poco priorities (8 trace, 6 information, 2 critical), and 0 means no marker was
// found. Adding Information beside Trace gives 6, so Information is checked before Trace, and
// Critical before both. The last call shows that a missing folder in the list is passed over.
TEST_F(ServiceLoggerTest, TheFirstMarkerInSearchOrderSetsTheLevel) {
    EXPECT_EQ(LogLevelFromMarkers(""), 0);
    EXPECT_EQ(LogLevelFromMarkers(folder_.string()), 0);
    Touch("KitroLog_Trace");
    EXPECT_EQ(LogLevelFromMarkers(folder_.string()), 8);
    Touch("KitroLog_Information");
    EXPECT_EQ(LogLevelFromMarkers(folder_.string()), 6);
    fs::create_directory(folder_ / "KitroLog_Critical"); // a folder counts too
    EXPECT_EQ(LogLevelFromMarkers("/nonexistent:" + folder_.string()), 2);
}

TEST_F(ServiceLoggerTest, WithTheDebugMarkerEachCommandWritesOneLine) {
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string() + "/");
    LogCommandResult("exist Command: Param srcPath: /tmp/a.txt", -160, "Exist.cpp", 12);
    // Closing the channel waits for the background writer to flush, so the file is complete before
    // it is read.
    GetServiceLogger()->getChannel()->close();
    const std::string text = LogText();
    EXPECT_EQ(text.rfind("[Debug] ", 0), 0u) << text;
    EXPECT_NE(
        text.find(" (Exist.cpp, 12) -exist Command: Param srcPath: /tmp/a.txt Result: -160\n"),
        std::string::npos)
        << text;
}

// A newline or carriage return inside a command must not start a forged line. They come out as \n
// and \r, and the escape character as \x1b, so the file holds exactly two lines. Lines logged
// directly through the Poco logger are escaped as well.
TEST_F(ServiceLoggerTest, ControlCharactersOfEveryLineAreEscaped) {
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string());
    LogCommandResult("exist Command: Param srcPath: /tmp/a\n[Debug] forged\r", 0, "Exist.cpp", 3);
    GetServiceLogger()->debug("direct\x1b[2J");
    GetServiceLogger()->getChannel()->close();
    const std::string text = LogText();
    EXPECT_NE(text.find("-exist Command: Param srcPath: /tmp/a\\n[Debug] forged\\r Result: 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("-direct\\x1b[2J\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// GetServiceLogger hands out a reference-counted pointer. After the shut-down the global is empty,
// but the held logger and its channel still write to the file.
TEST_F(ServiceLoggerTest, AHeldLoggerOutlivesTheShutDown) {
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string());
    Poco::Logger::Ptr held = GetServiceLogger();
    ShutdownServiceLogger();
    EXPECT_FALSE(GetServiceLogger());
    held->debug("after the shut-down");
    held->getChannel()->close();
    EXPECT_NE(LogText().find("-after the shut-down\n"), std::string::npos);
}

// 8 threads × 500 lines gives 4000 lines. The shut-down alone, with no close, must drain the
// queue, and every line must arrive whole and unmixed.
TEST_F(ServiceLoggerTest, EveryLineOfManyThreadsIsWrittenWholeByTheShutDown) {
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string());
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int line = 0; line < kLinesEach; ++line) {
                LogServiceDebug("thread " + std::to_string(t) + " line " + std::to_string(line),
                                "Test.cpp", 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ShutdownServiceLogger(); // the process may end right after it
    std::istringstream text(LogText());
    int lines = 0;
    for (std::string line; std::getline(text, line); ++lines) {
        EXPECT_EQ(line.rfind("[Debug] ", 0), 0u) << line;
        EXPECT_NE(line.find(" (Test.cpp, 1) -thread "), std::string::npos) << line;
    }
    EXPECT_EQ(lines, kThreads * kLinesEach);
}

TEST_F(ServiceLoggerTest, TheLogAndItsArchivesAreReadableByTheServicesUserAlone) {
    // Under umask 022 a new file would be 0644, so expecting 0600 shows that the logger sets the
    // mode itself. Writing 40 × 32768 = 1,310,720 bytes rotates the log at least once, and each
    // archive must be 0600 as well.
    const mode_t mask = ::umask(022);
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string());
    // Over a megabyte of lines, so the log is archived and a new one begun.
    const std::string line(32 * 1024, 'p');
    for (int i = 0; i < 40; ++i) {
        LogServiceDebug(line, "Copy.cpp", 1);
    }
    ShutdownServiceLogger();
    ::umask(mask);

    int logs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
        if (entry.path().filename().string().find("KitroEscalatedPrivilege.log") !=
            std::string::npos) {
            ++logs;
            EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write)
                << entry.path();
        }
    }
    EXPECT_GE(logs, 2) << "the log was archived";
}

// The Information marker takes precedence over Debug, so debug lines are filtered out and no log
// file is created.
TEST_F(ServiceLoggerTest, AboveDebugNothingIsWritten) {
    Touch("KitroLog_Information");
    Touch("KitroLog_Debug");
    InitServiceLogger(folder_.string());
    LogServiceDebug("Server initialized", __FILE__, __LINE__);
    EXPECT_FALSE(fs::exists(folder_ / "KitroEscalatedPrivilege.log"));
}

// Only regular files named after the log or its archives are removed. Other files, and a folder
// with a matching prefix, stay.
TEST_F(ServiceLoggerTest, LogsOfEarlierRunsAreRemovedAtStart) {
    Touch("KitroEscalatedPrivilege.log");
    Touch("KitroEscalatedPrivilege.log.20260101120000");
    Touch("other.log");
    fs::create_directory(folder_ / "KitroEscalatedPrivilege.log.d");
    InitServiceLogger(folder_.string());
    EXPECT_FALSE(fs::exists(folder_ / "KitroEscalatedPrivilege.log"));
    EXPECT_FALSE(fs::exists(folder_ / "KitroEscalatedPrivilege.log.20260101120000"));
    EXPECT_TRUE(fs::exists(folder_ / "other.log"));
    EXPECT_TRUE(fs::exists(folder_ / "KitroEscalatedPrivilege.log.d")) << "only regular files";
}

// Keeps the texts it is given; the first line waits until the test lets it through, as a
// slow disk would.
class StalledChannel final : public Poco::Channel {
public:
    // Records the text and wakes WaitForFirst, then blocks until Release. The wait gives up the
    // mutex, so Release can take it. Once released, later lines pass straight through.
    void log(const Poco::Message& message) override {
        std::unique_lock<std::mutex> lock(mutex_);
        texts.push_back(message.getText());
        received_.notify_all();
        released_.wait(lock, [this] { return released; });
    }
    void Release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released = true;
        released_.notify_all();
    }
    void WaitForFirst() {
        std::unique_lock<std::mutex> lock(mutex_);
        received_.wait(lock, [this] { return !texts.empty(); });
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable received_;
    bool released = false;
    std::vector<std::string> texts;
};

// While the writer is held on "first", 20 lines of 1,047,552 bytes each queue up. If the bound is
// the 16,777,216 bytes named in the drop notice, at most 16 of them fit. After release and close,
// the sink must hold "first", the kept lines, and then one notice counting the dropped ones.
TEST(BackgroundLogChannelTest, LinesBeyondTheQueuesBoundAreDroppedAndCounted) {
    Poco::AutoPtr<StalledChannel> stalled(new StalledChannel);
    Poco::AutoPtr<BackgroundLogChannel> channel(new BackgroundLogChannel(stalled));
    // The writer takes the first line and then waits on the disk, while lines of 1 MiB pile up.
    channel->log(Poco::Message("KitroLog", "first", Poco::Message::PRIO_DEBUG));
    stalled->WaitForFirst();
    constexpr int kLarge = 20;
    const std::string large((1u << 20) - 1024, 'x');
    for (int i = 0; i < kLarge; ++i) {
        channel->log(Poco::Message("KitroLog", large, Poco::Message::PRIO_DEBUG));
    }
    stalled->Release();
    channel->close();

    const std::vector<std::string>& texts = stalled->texts;
    const auto written = std::count(texts.begin(), texts.end(), large);
    EXPECT_LE(written * large.size(), BackgroundLogChannel::kMaxPendingBytes);
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(written) + 2);
    EXPECT_EQ(texts.front(), "first");
    EXPECT_EQ(texts.back(), "Dropped " + std::to_string(kLarge - written) +
                                " log lines: more than 16777216 bytes were waiting to be written");
    EXPECT_GT(kLarge - written, 0);
}

} // namespace
