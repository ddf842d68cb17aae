// Several processes writing one KTCL.log at once, as installers and tools may do.
#include "TestSupport.h"

#include "CoreLibLog.h"
#include "vell/LogTargetDefault.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

namespace {

using vell_test::fileNames;
using vell_test::logLines;
using vell_test::writeFile;

constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 2000;

// Starts the facade on `folder` with rotations after every 64 KiB and a size check on every
// line, writes `lines` numbered lines, and exits 0 when the lock stayed usable throughout.
[[noreturn]] void writeLinesAndExit(const std::string& folder, int process, int lines) {
    CoreLibLog::init(folder, "KitroCmd");
    vell::LogTargetDefault* target = CoreLibLog::defaultTarget();
    vell::RotationPolicy policy;
    policy.checkIntervalSeconds = 0;
    policy.limitOtherwise = 64 * 1024;
    target->setRotationPolicy(policy);
    for (int line = 0; line < lines; ++line) {
        CoreLibLog::warning("process " + std::to_string(process) + " line " + std::to_string(line) +
                                " " + std::string(40, '.'),
                            __FILE__, __LINE__);
    }
    ::_exit(target->isOpen() && target->isLockUsable() ? 0 : 1);
}

// Forks a writer that waits until the write end of the `start` pipe (when given) is closed, so
// that all writers start at the same moment.
pid_t startWriter(const std::string& folder, int process, int lines, const int* start) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (start != nullptr) {
            ::close(start[1]);
            char go = 0;
            (void)!::read(start[0], &go, 1);
        }
        writeLinesAndExit(folder, process, lines);
    }
    return child;
}

int exitCodeOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Every line of every KTCL file in `folder`, checking each against the layout and each file's
// times to never go back; the numbered messages found are counted in `seen`.
void collectLines(const std::string& folder, std::multiset<std::pair<int, int>>& seen,
                  int& rotatedFiles) {
    static const std::regex kLine(
        R"((\d\d)/(\d\d)/(\d\d) (\d\d:\d\d:\d\d:\d{3}) \| \[WARN\] \|  \| )"
        R"(KitroCmd \|  \|  \|  \|  \| \d+ \| process (\d) line )"
        R"((\d+) \.{40})");
    rotatedFiles = 0;
    for (const std::string& name : fileNames(folder)) {
        if (name == "zelk.trace") {
            continue;
        }
        rotatedFiles += name == "KTCL.log" ? 0 : 1;
        std::string previousTime;
        for (const std::string& line : logLines(folder + "/" + name)) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, kLine)) << name << ": " << line;
            // Year, month, day, clock: ordered as text.
            const std::string time =
                match.str(3) + match.str(1) + match.str(2) + " " + match.str(4);
            ASSERT_LE(previousTime, time) << name << ": " << line;
            previousTime = time;
            seen.emplace(std::stoi(match[5]), std::stoi(match[6]));
        }
    }
}

class MultiProcessLogTest : public vell_test::PrivateFoldersTest {};

TEST_F(MultiProcessLogTest, EightWritersLoseAndTearNoLineWhileTheFileRotates) {
    // Clean-up would delete rotated files; the marker keeps them all so every line is counted.
    writeFile(logFolder_ + "/zelk.trace", "keeplogs");
    int start[2];
    ASSERT_EQ(0, ::pipe(start));
    std::vector<pid_t> writers;
    for (int process = 0; process < kProcesses; ++process) {
        writers.push_back(startWriter(logFolder_, process, kLinesPerProcess, start));
        ASSERT_GT(writers.back(), 0);
    }
    ::close(start[0]);
    ::close(start[1]); // end of file: all writers go
    for (pid_t writer : writers) {
        EXPECT_EQ(0, exitCodeOf(writer));
    }

    std::multiset<std::pair<int, int>> seen;
    int rotatedFiles = 0;
    collectLines(logFolder_, seen, rotatedFiles);
    EXPECT_GT(rotatedFiles, 5);
    EXPECT_EQ(static_cast<std::size_t>(kProcesses * kLinesPerProcess), seen.size());
    for (int process = 0; process < kProcesses; ++process) {
        for (int line = 0; line < kLinesPerProcess; ++line) {
            ASSERT_EQ(1u, seen.count({process, line})) << process << " " << line;
        }
    }
}

TEST_F(MultiProcessLogTest, HolderKilledWhileHoldingTheLockDoesNotBlockWriters) {
    const pid_t holder = vell_test::startLockHolder("KTCL.log");
    ASSERT_GT(holder, 0);

    const pid_t writer = startWriter(logFolder_, 0, 10, nullptr);
    // The writer is now waiting for the lock that the holder will never give back.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(0, ::kill(holder, SIGKILL));
    EXPECT_EQ(-1, exitCodeOf(holder));
    EXPECT_EQ(0, exitCodeOf(writer));
    EXPECT_EQ(10u, logLines(logFolder_ + "/KTCL.log").size());
}

} // namespace
