/*
 * Tests starting and waiting for processes by running this same test binary as the child. A static
 * initialiser reads an environment variable before the tests start and, when it is set, either
 * writes a report of its working folder, SIGPIPE disposition, signal mask, session and arguments
 * and exits, or pauses until a signal ends it. SetUp puts the child into echo mode for each test,
 * and finish waits for the exit and splits the zero-separated report back into fields. Each test
 * compares those fields with what it asked spawnProcess or openWebAddress for, and failure cases
 * check the returned error and that pid is reset to zero.
 */
#include "platform/ProcessSpawn.h"
#include "platform/ExecutablePath.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::ProcessExit;
using platform::SpawnOptions;

namespace {

// The tests start this very program as their child. With kChildMode in its environment it
// does not run the tests: "echo" writes what it was given (working folder, signal state,
// session, arguments; each followed by a zero byte) to the file named by kReportFile and exits
// with kEchoExitCode; "hang" waits until a signal ends it.
constexpr const char* kChildMode = "PLATFORM_SPAWN_TEST_CHILD";
// SetUp points this variable at reportPath(), so each test's child writes into that test's own
// temporary folder, which the child inherits through its environment.
constexpr const char* kReportFile = "PLATFORM_SPAWN_TEST_REPORT";
// finish expects exactly this code, so a child that exits any other way, for instance by running
// the tests instead of echoing, fails the check.
constexpr int kEchoExitCode = 7;

// The kernel writes each argument followed by a zero byte, so empty arguments and embedded
// newlines survive, and finish's split, which needs a zero after every field, picks up the last
// argument too.
std::string commandLineOfThisProcess() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Fields are separated by zero bytes because arguments may hold any other character; the first
// four fields are fixed words or the folder, and the command line comes last.
void reportAndExit() {
    // A null new action only reads the current SIGPIPE disposition without changing it.
    struct sigaction pipeAction {};
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    // Reads the calling thread's mask without changing it, to see whether SIGUSR1 arrived blocked.
    sigset_t blocked;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    // Left empty when getcwd fails, so the folder field is still written and the fields after it
    // keep their places.
    char folder[4096] = {};
    if (::getcwd(folder, sizeof(folder)) == nullptr) {
        folder[0] = '\0';
    }
    std::ofstream report(std::getenv(kReportFile), std::ios::binary);
    // getsid(0) equals getpid() only for a session leader, which the child becomes when started in
    // its own session.
    report << folder << '\0' << (pipeAction.sa_handler == SIG_IGN ? "ignored" : "default") << '\0'
           << (sigismember(&blocked, SIGUSR1) ? "blocked" : "open") << '\0'
           << (::getsid(0) == ::getpid() ? "own session" : "caller's session") << '\0'
           << commandLineOfThisProcess();
    // Closed explicitly because _exit skips destructors, so the stream would otherwise never be
    // flushed to the file.
    report.close();
    ::_exit(kEchoExitCode);
}

// Runs during static initialisation, before the test framework starts, so a child started with
// kChildMode never runs tests; without the variable the value is false and the program runs its
// tests.
const bool kRunAsChild = [] {
    const char* mode = std::getenv(kChildMode);
    if (mode == nullptr) {
        return false;
    }
    // pause also returns after a caught signal, hence the endless loop: only a signal that ends
    // the process stops it.
    if (std::string(mode) == "hang") {
        for (;;) {
            ::pause();
        }
    }
    // Any other value takes the echo path; reportAndExit never returns, so the true below is never
    // produced.
    reportAndExit();
    return true;
}();

// What the echoing child reported.
struct ChildReport {
    std::string workingFolder;
    std::string sigpipe;
    std::string sigusr1;
    std::string session;
    // Every argument including argv[0], which the tests expect to be the executable path they
    // passed.
    std::vector<std::string> arguments;
};

// Each test gets a fresh temporary folder for the report, and the child-mode variables stay set
// for every spawn in the test until TearDown removes them.
class ProcessSpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv(kChildMode, "echo", 1);
        ::setenv(kReportFile, reportPath().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(kChildMode);
        ::unsetenv(kReportFile);
    }

    std::string reportPath() const { return folder_.path() + "/report"; }
    const std::string& self() const { return self_; }

    // Waits for the echoing child and reads its report.
    ChildReport finish(pid_t pid) {
        // waitForProcessExit returns an error code that is false on success; the child must exit
        // normally with kEchoExitCode within 30 seconds and with no signal.
        ProcessExit exit;
        EXPECT_FALSE(platform::waitForProcessExit(pid, 30s, exit));
        EXPECT_EQ(kEchoExitCode, exit.exitCode);
        EXPECT_EQ(0, exit.signal);
        std::ifstream file(reportPath(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        // Splits at each zero byte: text "f\0a\0" gives the fields "f" and "a"; any text after the
        // last zero is dropped.
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (std::string::size_type end; (end = text.find('\0', start)) != std::string::npos;
             start = end + 1) {
            fields.push_back(text.substr(start, end - start));
        }
        ChildReport report;
        // A short or missing report leaves every field empty, so the comparisons fail instead of
        // indexing out of range.
        if (fields.size() >= 4) {
            report = {fields[0], fields[1], fields[2], fields[3],
                      std::vector<std::string>(fields.begin() + 4, fields.end())};
        }
        return report;
    }

    platform_test::TemporaryFolder folder_;
    const std::string self_ = platform::executablePath();
};

// Each argument would change meaning under shell word splitting, globbing, quoting, substitution
// or option parsing, and the empty one would vanish; all must reach the child unchanged.
TEST_F(ProcessSpawnTest, ArgumentsArriveExactlyAsGiven) {
    const std::vector<std::string> arguments = {
        "with space",
        "  leading and trailing  ",
        "$(touch pwned)",
        "`id`",
        "a;b|c&d>e<f",
        "'single'",
        "\"double\"",
        "back\\slash",
        "*",
        "~",
        "",
        "new\nline",
        "--gtest_list_tests",
        "-e",
        "%s%n",
        "ünïcödé ✓",
    };
    pid_t pid = 0;
    ASSERT_FALSE(platform::spawnProcess(self(), arguments, {}, pid));
    EXPECT_GT(pid, 0);
    const ChildReport report = finish(pid);
    // argv[0] is expected to be the executable path itself, followed by the given arguments in
    // order.
    std::vector<std::string> expected = {self()};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(expected, report.arguments);
    EXPECT_FALSE(std::ifstream(folder_.path() + "/pwned").good());
}

// Ignored dispositions and blocked masks survive fork and exec, so the child reporting default and
// open shows spawnProcess resets both; the working folder must also be the one asked for.
TEST_F(ProcessSpawnTest, ChildStartsInTheGivenFolderWithDefaultSignals) {
    // What a socket-writing caller typically has: SIGPIPE ignored, and a thread with signals
    // blocked.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);

    SpawnOptions options;
    options.workingFolder = folder_.path();
    pid_t pid = 0;
    // The mask and the SIGPIPE action are restored before any assertion, so a failing ASSERT
    // cannot leave the test process with them changed.
    const std::error_code error = platform::spawnProcess(self(), {}, options, pid);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_FALSE(error);

    const ChildReport report = finish(pid);
    EXPECT_EQ(folder_.path(), report.workingFolder);
    EXPECT_EQ("default", report.sigpipe);
    EXPECT_EQ("open", report.sigusr1);
    EXPECT_EQ("caller's session", report.session);
    EXPECT_EQ(std::vector<std::string>{self()}, report.arguments);

    // The same options with ownSession set must start the child as a session leader.
    options.ownSession = true;
    ASSERT_FALSE(platform::spawnProcess(self(), {}, options, pid));
    EXPECT_EQ("own session", finish(pid).session);
}

TEST_F(ProcessSpawnTest, FailuresToStartAreReportedWithoutAProcess) {
    const std::string notExecutable = folder_.path() + "/plain.txt";
    std::ofstream(notExecutable) << "text";
    SpawnOptions missingFolder;
    missingFolder.workingFolder = folder_.path() + "/missing";
    struct Case {
        std::string executable;
        SpawnOptions options;
        std::errc expected;
    };
    // An empty path is invalid; a plain file without execute permission and a folder both give
    // permission denied; a missing working folder gives no such file even though the program
    // exists.
    const std::vector<Case> cases = {
        {"", {}, std::errc::invalid_argument},
        {folder_.path() + "/missing-program", {}, std::errc::no_such_file_or_directory},
        {notExecutable, {}, std::errc::permission_denied},
        {folder_.path(), {}, std::errc::permission_denied},
        {self(), missingFolder, std::errc::no_such_file_or_directory},
    };
    for (const Case& item : cases) {
        // A non-zero sentinel, so the check below shows spawnProcess clears pid on failure.
        pid_t pid = 12345;
        EXPECT_EQ(item.expected, platform::spawnProcess(item.executable, {"x"}, item.options, pid))
            << item.executable;
        EXPECT_EQ(0, pid);
    }
    ProcessExit exit;
    // Process 1 is not a child of this test, so waiting on it reports no_child_process rather than
    // blocking.
    EXPECT_EQ(std::errc::no_child_process, platform::waitForProcessExit(1, 0ms, exit));
}

TEST_F(ProcessSpawnTest, WaitingReportsTimeOutSignalAndReapedChildren) {
    ::setenv(kChildMode, "hang", 1);
    pid_t pid = 0;
    ASSERT_FALSE(platform::spawnProcess(self(), {}, {}, pid));
    // Initialised to -1 so the check below shows that a timed-out wait writes nothing into
    // exitCode.
    ProcessExit exit{-1, -1};
    EXPECT_EQ(std::errc::timed_out, platform::waitForProcessExit(pid, 0ms, exit));
    EXPECT_EQ(std::errc::timed_out, platform::waitForProcessExit(pid, 50ms, exit));
    EXPECT_EQ(-1, exit.exitCode);

    ::kill(pid, SIGTERM);
    // After SIGTERM the wait succeeds with signal set and exitCode 0; the child is reaped here, so
    // a second wait on its pid reports no_child_process.
    ASSERT_FALSE(platform::waitForProcessExit(pid, 30s, exit));
    EXPECT_EQ(SIGTERM, exit.signal);
    EXPECT_EQ(0, exit.exitCode);
    EXPECT_EQ(std::errc::no_child_process, platform::waitForProcessExit(pid, 0ms, exit));
}

TEST_F(ProcessSpawnTest, OnlyHttpsAddressesAreOpened) {
    // Refused: a missing host, a non-https or uppercase scheme, option-like text, a leading space,
    // whitespace, control characters and an embedded zero byte; each gives invalid_argument and
    // pid 0.
    const std::vector<std::string> refused = {
        "",
        "https://",
        "http://example.test/",
        "HTTPS://example.test/",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "--help",
        " https://example.test/",
        "https://example.test/a b",
        "https://example.test/\n--new-window",
        "https://example.test/\t",
        std::string("https://example.test/\0x", 23),
    };
    for (const std::string& address : refused) {
        EXPECT_FALSE(platform::isOpenableWebAddress(address)) << address;
        pid_t pid = 12345;
        EXPECT_EQ(std::errc::invalid_argument, platform::openWebAddress(address, pid, self()))
            << address;
        EXPECT_EQ(0, pid);
    }
    EXPECT_FALSE(std::ifstream(reportPath()).good()) << "nothing was started";

    // Query, fragment and shell-like characters are allowed; the address must still arrive as one
    // unchanged argument.
    const std::string address = "https://example.test/p?q=1&sender=kitro-7.0#ping;$(x)'\"";
    EXPECT_TRUE(platform::isOpenableWebAddress(address));
    pid_t pid = 0;
    // The third argument makes this binary the opener, so the echo child shows what an opener
    // receives: its own path, then the address, started in a new session.
    ASSERT_FALSE(platform::openWebAddress(address, pid, self()));
    const ChildReport report = finish(pid);
    EXPECT_EQ((std::vector<std::string>{self(), address}), report.arguments);
    EXPECT_EQ("own session", report.session);
}

} // namespace
