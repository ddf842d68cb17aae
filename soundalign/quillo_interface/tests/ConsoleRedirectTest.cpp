// The console-output file: both standard streams share it, in the order they were written, and a
// FIFO there whose reader leaves never ends the process.
#include "ConsoleRedirect.h"

#include "postkit/Logger.h"
#include "postkit/StandardOutput.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Redirects in a child process (the test's own streams stay), writes on both streams and exits
// with 0 when the redirection succeeded.
void RedirectAndWrite(const std::string& path) {
    const bool redirected = RedirectStandardStreams(path);
    std::fputs("error one\n", stderr);
    std::fputs("output two\n", stdout);
    std::fputs("error three\n", stderr);
    std::fputs("output four\n", stdout);
    std::exit(redirected ? 0 : 1);
}

TEST(ConsoleRedirectTest, BothStreamsShareOneFileInWritingOrder) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("run.log_console").toStdString();
    {
        std::ofstream stale(path);
        stale << "left from an earlier run, longer than what follows it\n";
    }
    EXPECT_EXIT(RedirectAndWrite(path), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(path), "error one\noutput two\nerror three\noutput four\n");
}

TEST(ConsoleRedirectTest, LinkIsAppendedToAndFifoNobodyReadsIsRefusedAtOnce) {
    QTemporaryDir folder;
    const std::string target = folder.filePath("kept.txt").toStdString();
    {
        std::ofstream earlier(target);
        earlier << "kept from before\n";
    }
    const std::string link = folder.filePath("run.log_console").toStdString();
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EXIT(RedirectAndWrite(link), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(target),
              "kept from before\nerror one\noutput two\nerror three\noutput four\n");

    const std::string fifo = folder.filePath("fifo.log_console").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(RedirectAndWrite(fifo), ::testing::ExitedWithCode(1), "error one\nerror three\n");
}

// Redirects in a child process to a FIFO whose reader leaves after a few bytes, writes on, and
// exits with 0 when nothing killed it.
void RedirectToAFifoWhoseReaderLeaves(const std::string& fifo, const std::string& log) {
    postkit::ILogger::CreateInstance(log, postkit::LOG_LEVEL_DEBUG);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool redirected = RedirectStandardStreams(fifo);
    postkit::WriteStandardOutputLine("read by the reader");
    char few[8];
    const bool read = ::read(reader, few, sizeof(few)) == static_cast<ssize_t>(sizeof(few));
    ::close(reader);
    for (int i = 0; i < 3; ++i) {
        postkit::WriteStandardOutputLine("after the reader left");
    }
    std::exit(redirected && read ? 0 : 1);
}

// A console FIFO whose reader leaves never raises SIGPIPE: writing there stops, and the log says
// so once.
TEST(ConsoleRedirectTest, FifoWhoseReaderLeavesStopsTheConsoleAndTheLogSaysSo) {
    QTemporaryDir folder;
    const std::string fifo = folder.filePath("run.log_console").toStdString();
    const std::string log = folder.filePath("run.log").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(RedirectToAFifoWhoseReaderLeaves(fifo, log), ::testing::ExitedWithCode(0), "");
    const std::string logText = ReadAll(log);
    EXPECT_EQ(std::count(logText.begin(), logText.end(), '\n'), 1) << logText;
    EXPECT_NE(logText.find(" | WARN  | The reader of standard output has gone: writing to it "
                           "stops. | void postkit::WriteStandardOutputLine(const std::string&)\n"),
              std::string::npos)
        << logText;
}

TEST(ConsoleRedirectTest, FileThatCannotBeOpenedLeavesTheStreams) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("missing/run.log_console").toStdString();
    // The lines still reach the old standard error.
    EXPECT_EXIT(RedirectAndWrite(path), ::testing::ExitedWithCode(1), "error one\nerror three\n");
}

} // namespace
