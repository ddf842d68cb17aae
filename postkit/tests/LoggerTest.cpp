/*
 * Tests for the file-backed logger: the line format, the level threshold, the 255-byte cut, how an
 * earlier log is moved to its "_bkp" backup, how links, folders and FIFOs at the log path are
 * treated, the size limit, SIGPIPE handling, per-thread captures and concurrent writers. Each test
 * creates the global logger with ILogger::CreateInstance on a path inside the fixture's temporary
 * folder, logs through ILogger::Log or POSTKIT_LOG, then reads the files back with the helpers.
 * TearDown destroys the logger, so no test inherits another's logger or open file. Standard output
 * is captured wherever the expected messages are printed there.
 */
#include "postkit/CLogger.h"
#include "postkit/LogCapture.h"
#include "postkit/LogTarget.h"

#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace postkit {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads the whole file in binary mode, so bytes such as UTF-8 come back unchanged; if the file
// cannot be opened nothing is copied and the result is an empty string.
std::string ReadFile(const fs::path& tPath) {
    std::ifstream tStream(tPath, std::ios::binary);
    std::stringstream tContents;
    tContents << tStream.rdbuf();
    return tContents.str();
}

// Splits on '\n' with getline, so a final newline adds no empty element: "a\nb\n" gives two lines.
std::vector<std::string> ReadLines(const fs::path& tPath) {
    std::vector<std::string> tLines;
    std::istringstream tStream(ReadFile(tPath));
    for (std::string sLine; std::getline(tStream, sLine);) {
        tLines.push_back(sLine);
    }
    return tLines;
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs; an existing file is truncated.
void WriteFile(const fs::path& tPath, const std::string& sContents) {
    std::ofstream(tPath, std::ios::binary) << sContents;
}

// TearDown runs before m_tDir is destroyed, so the logger's file is closed before the temporary
// folder is removed.
class LoggerTest : public ::testing::Test {
protected:
    // An ASSERT failure in SetUp skips the test body, so no test runs without its folder.
    void SetUp() override { ASSERT_TRUE(m_tDir.isValid()); }
    void TearDown() override { ILogger::DestroyLogger(); }

    // The name may hold subfolders, such as "logs/sub", or be a folder that other tests create.
    fs::path Path(const std::string& sName) const {
        return fs::path(m_tDir.path().toStdString()) / sName;
    }

    QTemporaryDir m_tDir;
};

// The regex pins the whole line: a 0x-prefixed lowercase hex thread id, the level padded to five
// characters, the formatted message, then the signature, each separated by " | ".
TEST_F(LoggerTest, WritesThreadLevelMessageAndSignatureSeparatedByBars) {
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);

    EXPECT_EQ(ILogger::Log(LOG_LEVEL_INFO, "void f(int)", "answer:%d,%s", 42, "Grüße"), 5);

    const auto tLines = ReadLines(Path("run.log"));
    ASSERT_EQ(tLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        tLines[0], std::regex(R"(0x[0-9a-f]+ \| INFO  \| answer:42,Grüße \| void f\(int\))")))
        << tLines[0];
}

// With INFO as threshold, the printed values show ERROR, WARN, INFO and DEBUG as 0 to 3, and only
// DEBUG, the value above the threshold, is dropped; Log returns the same value for dropped and
// written calls.
TEST_F(LoggerTest, ThresholdDropsLessSevereLevels) {
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_INFO), 0);

    for (auto eLevel : {LOG_LEVEL_ERROR, LOG_LEVEL_WARN, LOG_LEVEL_INFO, LOG_LEVEL_DEBUG}) {
        EXPECT_EQ(ILogger::Log(eLevel, "sig", "level %d", eLevel), 5);
    }

    const auto tLines = ReadLines(Path("run.log"));
    ASSERT_EQ(tLines.size(), 3u);
    EXPECT_THAT(tLines[0], HasSubstr(" | ERROR | level 0 | sig"));
    EXPECT_THAT(tLines[1], HasSubstr(" | WARN  | level 1 | sig"));
    EXPECT_THAT(tLines[2], HasSubstr(" | INFO  | level 2 | sig"));
}

// 300 bytes in, 255 out: the first check finds exactly 255 between bars, and the second rules out
// a longer run.
TEST_F(LoggerTest, CutsLongMessagesTo255Bytes) {
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    const std::string sLong(300, 'x');

    // The macro supplies the signature itself, so the checks look only at the message and the bars
    // around it.
    POSTKIT_LOG(LOG_LEVEL_ERROR, "%s", sLong.c_str());

    const auto tLines = ReadLines(Path("run.log"));
    ASSERT_EQ(tLines.size(), 1u);
    EXPECT_THAT(tLines[0], HasSubstr(" | " + std::string(255, 'x') + " | "));
    EXPECT_THAT(tLines[0], ::testing::Not(HasSubstr(std::string(256, 'x'))));
}

// Creating a log over an existing file first moves that file to "<name>_bkp"; each case puts
// something different at the backup name to see what may be replaced.
TEST_F(LoggerTest, BackupReplacesAnEarlierFileOrLinkAndNothingElse) {
    // What stands at the backup name before the log is created; each case in its own folder.
    struct Case {
        const char* pszName;
        std::function<void(const fs::path&)> fnPlace;
        // Whether the previous log is expected to end up at the backup name, with the new log
        // created empty.
        bool bRotated;
    };
    const Case tCases[] = {
        {"earlier backup", [](const fs::path& tBackup) { WriteFile(tBackup, "older run\n"); },
         true},
        {"link",
         [](const fs::path& tBackup) {
             WriteFile(tBackup.parent_path() / "theirs", "their data");
             fs::create_symlink("theirs", tBackup);
         },
         true},
        {"folder",
         [](const fs::path& tBackup) {
             fs::create_directories(tBackup / "inner");
             WriteFile(tBackup / "inner" / "file", "their data");
         },
         false},
        {"FIFO", [](const fs::path& tBackup) { ASSERT_EQ(::mkfifo(tBackup.c_str(), 0600), 0); },
         false},
    };
    // A separate folder per case keeps a leftover FIFO or folder from one case away from the next.
    for (const Case& rCase : tCases) {
        SCOPED_TRACE(rCase.pszName);
        const fs::path tFolder = Path(rCase.pszName);
        fs::create_directories(tFolder);
        const fs::path tLog = tFolder / "run.log";
        const fs::path tBackup = tFolder / "run.log_bkp";
        WriteFile(tLog, "previous run\n");
        rCase.fnPlace(tBackup);

        ::testing::internal::CaptureStdout();
        // Captured because a refusal is reported on standard output, and the output is also shown
        // when a rotation fails.
        const int iResult = ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG);
        const std::string sOutput = ::testing::internal::GetCapturedStdout();

        if (rCase.bRotated) {
            EXPECT_EQ(iResult, 0) << sOutput;
            // symlink_status does not follow links, so "regular" means the link itself was
            // replaced by the old log rather than written through.
            EXPECT_EQ(fs::symlink_status(tBackup).type(), fs::file_type::regular);
            EXPECT_EQ(ReadFile(tBackup), "previous run\n");
            EXPECT_EQ(fs::file_size(tLog), 0u);
        } else {
            // Left as it stands, and so is the log, which is refused.
            EXPECT_EQ(iResult, 4);
            // On refusal the log is not opened at all: the old log keeps its content and the
            // folder or FIFO stays where it is.
            EXPECT_THAT(sOutput, HasSubstr("Could not open log file for writing:" + tLog.string()));
            EXPECT_EQ(ReadFile(tLog), "previous run\n");
            EXPECT_NE(fs::symlink_status(tBackup).type(), fs::file_type::regular);
        }
        if (fs::exists(tFolder / "theirs")) {
            EXPECT_EQ(ReadFile(tFolder / "theirs"), "their data");
        }
        // Only the folder case leaves a folder here, and its inner file must still hold the data
        // placed before.
        if (fs::is_directory(tBackup)) {
            EXPECT_EQ(ReadFile(tBackup / "inner" / "file"), "their data");
        }
    }
}

// With a link at the log path, the logger writes through it: the target's earlier content stays
// first, the new line is appended, and no backup is made.
TEST_F(LoggerTest, ALinkKeepsItsTargetsContentAndIsNeverEmptied) {
    WriteFile(Path("target.log"), "kept from before\n");
    fs::create_symlink("target.log", Path("run.log"));

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    const std::string sOutput = ::testing::internal::GetCapturedStdout();
    ILogger::Log(LOG_LEVEL_INFO, "sig", "through the link");

    // No "already exists" message may be printed for a link at the log path.
    EXPECT_THAT(sOutput, ::testing::Not(HasSubstr("already exists")));
    EXPECT_TRUE(fs::is_symlink(Path("run.log")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("run.log_bkp"))));
    const auto tLines = ReadLines(Path("target.log"));
    ASSERT_EQ(tLines.size(), 2u);
    EXPECT_EQ(tLines[0], "kept from before");
    EXPECT_THAT(tLines[1], HasSubstr(" | INFO  | through the link | sig"));

    // At the size limit the target is not emptied: the log stops writing there, with one line.
    fs::resize_file(Path("target.log"), CLogger::kMaxLogFileSize);
    ::testing::internal::CaptureStdout();
    ILogger::Log(LOG_LEVEL_INFO, "sig", "over the limit");
    const uintmax_t uiSize = fs::file_size(Path("target.log"));
    ILogger::Log(LOG_LEVEL_INFO, "sig", "not written");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "File size[" + std::to_string(uiSize) +
                  "] has exceeded the limit of 50000000 bytes. It is not the log's own file: "
                  "logging to it stops.\n");
    EXPECT_EQ(fs::file_size(Path("target.log")), uiSize);
    std::ifstream tTarget(Path("target.log"));
    std::string sFirstLine;
    std::getline(tTarget, sFirstLine);
    EXPECT_EQ(sFirstLine, "kept from before");
    // DroppedLines on the global logger counts lines that were not written; one line counts here.
    EXPECT_EQ(g_pLogger->DroppedLines(), 1u);
}

// A link planted by someone else where others may write is refused, whatever it points to.
TEST_F(LoggerTest, RefusesAForeignLinkInAFolderOthersMayWrite) {
    // Changing a link's owner to another user needs root, so the test skips for any other user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another owner needs root";
    }
    constexpr uid_t kOtherUser = 54321;
    // Sticky world-writable, world-writable and group-writable folders; the link must be refused
    // in each.
    for (const mode_t uiFolderMode : {mode_t{01777}, mode_t{0777}, mode_t{0770}}) {
        const fs::path tShared = Path("shared" + std::to_string(uiFolderMode));
        fs::create_directory(tShared);
        ASSERT_EQ(::chmod(tShared.c_str(), uiFolderMode), 0);
        WriteFile(Path("victim.txt"), "their data\n");
        const fs::path tLog = tShared / "run.log";
        fs::create_symlink(Path("victim.txt"), tLog);
        // lchown changes the owner of the link itself, not of victim.txt, which stays owned by the
        // test.
        ASSERT_EQ(::lchown(tLog.c_str(), kOtherUser, kOtherUser), 0);

        ::testing::internal::CaptureStdout();
        // The folder mode is streamed so a failure names the mode that let the link through.
        EXPECT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 4) << uiFolderMode;
        EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                    HasSubstr("Could not open log file for writing:" + tLog.string() + "\n"));
        // Refusal must leave the target's data as it was, and the link in place.
        EXPECT_EQ(ReadFile(Path("victim.txt")), "their data\n");
        EXPECT_TRUE(fs::is_symlink(tLog));
    }
}

// A dangling link's target is made as a new file in its own folder, wherever the link points;
// a link to a further dangling link, or into a missing folder, creates nothing.
TEST_F(LoggerTest, DanglingLinkGetsItsTargetMadeInItsOwnFolder) {
    fs::create_directories(Path("logs/sub"));
    fs::create_directories(Path("elsewhere"));
    struct Case {
        std::string sLinkText;
        fs::path tTarget; // empty: refused
    };
    // Relative link texts are resolved from the link's folder "logs", not from the current folder;
    // the absolute case points outside "logs" entirely.
    const Case tCases[] = {
        {"target.log", Path("logs/target.log")},
        {"sub/target.log", Path("logs/sub/target.log")},
        {"../elsewhere/target.log", Path("elsewhere/target.log")},
        {Path("elsewhere/absolute.log").string(), Path("elsewhere/absolute.log")},
        {"chained.log", {}},
        {"missing-folder/target.log", {}},
    };
    fs::create_symlink("end-of-chain.log", Path("logs/chained.log"));
    for (const Case& rCase : tCases) {
        SCOPED_TRACE(rCase.sLinkText);
        const fs::path tLog = Path("logs/run.log");
        // Removes the previous case's link; fs::remove returns false without throwing when nothing
        // is there.
        fs::remove(tLog);
        fs::create_symlink(rCase.sLinkText, tLog);

        ::testing::internal::CaptureStdout();
        // Each call replaces the previous case's logger; the link must stay a link whatever the
        // result.
        const int iResult = ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG);
        const std::string sOutput = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::is_symlink(tLog));
        if (rCase.tTarget.empty()) {
            EXPECT_EQ(iResult, 4);
            EXPECT_THAT(sOutput, HasSubstr("Could not open log file for writing:" + tLog.string()));
            continue;
        }
        ASSERT_EQ(iResult, 0) << sOutput;
        ILogger::Log(LOG_LEVEL_INFO, "sig", "through a dangling link");
        const auto tLines = ReadLines(rCase.tTarget);
        ASSERT_EQ(tLines.size(), 1u);
        EXPECT_THAT(tLines[0], HasSubstr(" | INFO  | through a dangling link | sig"));
        // The target is created as a regular file, not as a further link.
        EXPECT_EQ(fs::symlink_status(rCase.tTarget).type(), fs::file_type::regular);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("logs/end-of-chain.log"))));
    EXPECT_FALSE(fs::exists(Path("logs/missing-folder")));
}

// A link of our own at the log path, swapped again and again with a dangling link somebody else
// planted in a folder others may write: whatever the timing, nothing is ever made where the
// other link points.
TEST_F(LoggerTest, SwappedInForeignLinkNeverGetsItsTargetMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another owner needs root";
    }
    constexpr uid_t kOtherUser = 54321;
    // An upper bound on attempts; the loop also stops as soon as the victim file appears.
    constexpr int kRounds = 20000;
    const fs::path tShared = Path("shared");
    fs::create_directory(tShared);
    ASSERT_EQ(::chmod(tShared.c_str(), 01777), 0);
    fs::create_directory(Path("victim"));
    const fs::path tLog = tShared / "run.log";
    const fs::path tVictim = Path("victim/theirs.log");

    std::atomic<bool> bStop{false};
    // Alternately renames a prepared link over the log path: our own relative link to "mine.log",
    // then an absolute link to the victim owned by another user; rename replaces atomically, so
    // the log path is always one link or the other.
    std::thread tSwapper([&] {
        const fs::path tOwnNext = tShared / "own.next";
        const fs::path tForeignNext = tShared / "foreign.next";
        for (bool bForeign = false; !bStop; bForeign = !bForeign) {
            const fs::path& tNext = bForeign ? tForeignNext : tOwnNext;
            ::symlink(bForeign ? tVictim.c_str() : "mine.log", tNext.c_str());
            if (bForeign) {
                ::lchown(tNext.c_str(), kOtherUser, kOtherUser);
            }
            ::rename(tNext.c_str(), tLog.c_str());
        }
    });
    int iOpened = 0;
    for (int iRound = 0; iRound < kRounds && !fs::exists(tVictim); ++iRound) {
        // Calls the open routine directly, many times, so that as many opens as possible meet a
        // swap; a negative descriptor means the open was refused.
        const LogTarget tTarget = OpenLogTarget(tLog.string());
        if (tTarget.iDescriptor >= 0) {
            ++iOpened;
            ::close(tTarget.iDescriptor);
        }
    }
    bStop = true;
    tSwapper.join();

    // symlink_status also catches a link made at the victim path, not only a file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tVictim)));
    // Our own link was followed at times, and only ever made its own target.
    EXPECT_GT(iOpened, 0);
    // mine.log resolves within the shared folder, so it is made there, by the rounds that met our
    // own link.
    EXPECT_TRUE(fs::exists(tShared / "mine.log"));
}

TEST_F(LoggerTest, WritesToAFifoAtTheLogPathAsItStands) {
    ASSERT_EQ(::mkfifo(Path("run.log").c_str(), 0600), 0);
    // Opened non-blocking so the open does not wait for a writer; with a reader present the logger
    // can open the FIFO for writing.
    const int iReader = ::open(Path("run.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(iReader, 0);

    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "into the pipe");

    // The zeroed buffer and a read of one byte less than its size keep the text NUL-terminated for
    // std::string.
    char szRead[512] = {};
    const ssize_t iBytes = ::read(iReader, szRead, sizeof(szRead) - 1);
    ::close(iReader);
    ASSERT_GT(iBytes, 0);
    EXPECT_THAT(std::string(szRead), HasSubstr(" | INFO  | into the pipe | sig\n"));
    EXPECT_EQ(fs::symlink_status(Path("run.log")).type(), fs::file_type::fifo);
    // A FIFO is written to in place: it stays a FIFO, and no backup is made from it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("run.log_bkp"))));
}

// The calling thread's view of SIGPIPE: its disposition, whether it is blocked, and whether one
// is pending.
struct SigpipeState {
    bool bIgnored = false;
    bool bBlocked = false;
    bool bPending = false;

    // Only queries: sigaction with a null new action and pthread_sigmask with a null set change
    // nothing; sigpending reports signals pending on the thread or the process.
    static SigpipeState Now() {
        SigpipeState tState;
        struct sigaction tAction {};
        ::sigaction(SIGPIPE, nullptr, &tAction);
        // Only SIG_IGN counts as ignored; a custom handler reads as not ignored.
        tState.bIgnored = tAction.sa_handler == SIG_IGN;
        sigset_t tSet;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &tSet);
        tState.bBlocked = sigismember(&tSet, SIGPIPE) == 1;
        ::sigpending(&tSet);
        tState.bPending = sigismember(&tSet, SIGPIPE) == 1;
        return tState;
    }
    bool operator==(const SigpipeState& tOther) const {
        return bIgnored == tOther.bIgnored && bBlocked == tOther.bBlocked &&
               bPending == tOther.bPending;
    }
};

// A FIFO log whose reader leaves after a few bytes never raises SIGPIPE in the process, whatever
// the process does with SIGPIPE itself (which it finds as it left it): the log stops writing
// there, with one line on standard output, unless the process had a SIGPIPE pending already, when
// the writes there are only dropped and counted.
TEST_F(LoggerTest, FifoWhoseReaderLeavesNeverRaisesSigpipe) {
    struct Case {
        const char* pszName;
        bool bIgnore;
        bool bBlockWithOnePending;
    };
    const Case tCases[] = {
        {"default handling", false, false},
        {"ignored", true, false},
        {"blocked with one pending", false, true},
    };
    for (const Case& rCase : tCases) {
        SCOPED_TRACE(rCase.pszName);
        // A separate FIFO per case, since each case's reader is closed partway through.
        const fs::path tLog = Path(std::string(rCase.pszName) + ".log");
        ASSERT_EQ(::mkfifo(tLog.c_str(), 0600), 0);
        // The reader must exist before CreateInstance, or the log is refused, as
        // FifoIsNeverWaitedFor shows.
        const int iReader = ::open(tLog.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(iReader, 0);
        ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);

        // Each case runs on a thread of its own, so that the test's thread keeps its mask.
        std::string sOutput;
        // The thread is joined before the checks that follow, so sOutput is complete when it is
        // read.
        std::thread([&] {
            struct sigaction tPrevious {};
            if (rCase.bIgnore) {
                struct sigaction tIgnore {};
                tIgnore.sa_handler = SIG_IGN;
                ::sigaction(SIGPIPE, &tIgnore, &tPrevious);
            }
            if (rCase.bBlockWithOnePending) {
                sigset_t tSigpipe;
                sigemptyset(&tSigpipe);
                sigaddset(&tSigpipe, SIGPIPE);
                ::pthread_sigmask(SIG_BLOCK, &tSigpipe, nullptr);
                ::pthread_kill(::pthread_self(), SIGPIPE);
            }
            // Taken after this case's setup, so the final comparison checks what the logger
            // leaves, not what the test set.
            const SigpipeState tBefore = SigpipeState::Now();
            ILogger::Log(LOG_LEVEL_INFO, "sig", "read by the reader");
            char szFew[8];
            // Reads eight bytes of the first line and then closes the only reader, so later writes
            // find a FIFO nobody reads.
            EXPECT_EQ(::read(iReader, szFew, sizeof(szFew)), static_cast<ssize_t>(sizeof(szFew)));
            ::close(iReader);
            ::testing::internal::CaptureStdout();
            for (int i = 0; i < 3; ++i) {
                ILogger::Log(LOG_LEVEL_INFO, "sig", "after the reader left");
            }
            sOutput = ::testing::internal::GetCapturedStdout();
            EXPECT_TRUE(SigpipeState::Now() == tBefore);
            if (rCase.bIgnore) {
                ::sigaction(SIGPIPE, &tPrevious, nullptr);
            }
            if (rCase.bBlockWithOnePending) {
                sigset_t tSigpipe;
                sigemptyset(&tSigpipe);
                sigaddset(&tSigpipe, SIGPIPE);
                const timespec tNoWait{0, 0};
                // Takes the pending SIGPIPE without waiting, so the check also shows it was still
                // pending after the logger's writes.
                EXPECT_EQ(::sigtimedwait(&tSigpipe, nullptr, &tNoWait), SIGPIPE);
            }
        }).join();

        EXPECT_EQ(g_pLogger->DroppedLines(), 3u);
        if (rCase.bBlockWithOnePending) {
            EXPECT_EQ(sOutput, "");
        } else {
            EXPECT_EQ(sOutput, "The reader of the log file has gone: logging to it stops.\n");
        }
    }
}

// The FIFO case in two halves: no reader at all, then a reader that reads nothing while lines are
// written.
TEST_F(LoggerTest, FifoIsNeverWaitedFor) {
    ASSERT_EQ(::mkfifo(Path("run.log").c_str(), 0600), 0);
    // Nobody reads: refused at once, like any log that cannot be opened.
    ::testing::internal::CaptureStdout();
    // Returns at once with the same refusal code and message as a path that cannot be opened.
    EXPECT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 4);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("Could not open log file for writing:" + Path("run.log").string()));

    // A reader that stops reading: the lines a full pipe cannot take are dropped and counted.
    const int iReader = ::open(Path("run.log").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(iReader, 0);
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    // 2000 lines of over 200 bytes each come to more than a typical 64 KiB pipe holds, so some
    // writes meet a full pipe.
    const std::string sLong(200, 'x');
    for (int i = 0; i < 2000; ++i) {
        ILogger::Log(LOG_LEVEL_INFO, "sig", "%s", sLong.c_str());
    }
    EXPECT_GT(g_pLogger->DroppedLines(), 0u);
    // Every line that went in went in whole.
    std::string sRead;
    char szChunk[4096];
    // The reader is non-blocking, so the loop ends when the pipe is empty instead of waiting for
    // more.
    for (ssize_t iBytes; (iBytes = ::read(iReader, szChunk, sizeof(szChunk))) > 0;) {
        sRead.append(szChunk, static_cast<size_t>(iBytes));
    }
    ::close(iReader);
    std::istringstream tLines(sRead);
    size_t uiLines = 0;
    // Each line read must end with the whole message and signature; a line cut by a full pipe
    // would fail here.
    for (std::string sLine; std::getline(tLines, sLine); ++uiLines) {
        EXPECT_THAT(sLine, ::testing::EndsWith(" | INFO  | " + sLong + " | sig"));
    }
    // Every line either arrived whole or was counted as dropped, so the two add up to 2000.
    EXPECT_EQ(uiLines + g_pLogger->DroppedLines(), 2000u);
}

// A second CreateInstance on the same path moves the first run's file to the backup and starts an
// empty log.
TEST_F(LoggerTest, ReplacingTheLoggerMovesTheCurrentFileToTheBackup) {
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "first run");

    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "second run");

    EXPECT_THAT(ReadFile(Path("run.log_bkp")), HasSubstr("first run"));
    const auto tLines = ReadLines(Path("run.log"));
    ASSERT_EQ(tLines.size(), 1u);
    EXPECT_THAT(tLines[0], HasSubstr("second run"));
}

// A folder at the log path is refused: both messages are printed, the folder and its file are
// untouched, no backup is made, and the earlier logger keeps writing.
TEST_F(LoggerTest, RefusesAFolderAtTheLogPathAndKeepsThePreviousLogger) {
    ASSERT_EQ(ILogger::CreateInstance(Path("run.log").string(), LOG_LEVEL_DEBUG), 0);
    fs::create_directories(Path("logs"));
    WriteFile(Path("logs") / "keep", "data");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ILogger::CreateInstance(Path("logs").string(), LOG_LEVEL_DEBUG), 4);
    const std::string sOutput = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(sOutput, HasSubstr("Could not open log file for writing:" + Path("logs").string()));
    EXPECT_THAT(sOutput, HasSubstr("CLogger::GetInstance failed:4"));
    EXPECT_EQ(ReadFile(Path("logs") / "keep"), "data");
    EXPECT_FALSE(fs::exists(Path("logs_bkp")));

    ILogger::Log(LOG_LEVEL_INFO, "sig", "still here");
    EXPECT_THAT(ReadFile(Path("run.log")), HasSubstr("still here"));
}

// An empty path puts "postkit.log" in the current folder, so the test moves into the temporary
// folder first.
TEST_F(LoggerTest, EmptyPathWritesPostkitLogInTheCurrentFolder) {
    const QString sPreviousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_tDir.path()));

    EXPECT_EQ(ILogger::CreateInstance("", LOG_LEVEL_DEBUG), 0);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "here");
    // The logger is destroyed before the current folder is changed back and before the file is
    // read.
    ILogger::DestroyLogger();
    QDir::setCurrent(sPreviousFolder);

    EXPECT_THAT(ReadFile(Path("postkit.log")), HasSubstr("here"));
}

TEST_F(LoggerTest, EmptiesTheFileOnceItReachesTheSizeLimit) {
    const fs::path tLog = Path("run.log");
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "first");

    // Grown (sparsely) to one byte under the limit: the next line is written within it.
    fs::resize_file(tLog, CLogger::kMaxLogFileSize - 1);
    ILogger::Log(LOG_LEVEL_INFO, "sig", "second");
    // The size staying at one under the limit shows the line landed inside the sparse file rather
    // than past its end.
    EXPECT_EQ(fs::file_size(tLog), static_cast<uintmax_t>(CLogger::kMaxLogFileSize - 1));

    fs::resize_file(tLog, CLogger::kMaxLogFileSize);
    ::testing::internal::CaptureStdout();
    // At exactly the limit the next call empties the file: the printed size equals the limit, and
    // "third" is not kept, as only "fourth" remains afterwards.
    ILogger::Log(LOG_LEVEL_INFO, "sig", "third");
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("File size[50000000] has exceeded the limit of 50000000 bytes. "
                          "Truncating it."));
    EXPECT_EQ(fs::file_size(tLog), 0u);

    ILogger::Log(LOG_LEVEL_INFO, "sig", "fourth");
    const auto tLines = ReadLines(tLog);
    ASSERT_EQ(tLines.size(), 1u);
    EXPECT_THAT(tLines[0], HasSubstr("fourth"));
}

// A thread's lines held back by a capture are written later, from another thread, as they were
// made: filtered, cut and marked with the capturing thread's id.
TEST_F(LoggerTest, CapturedLinesAreWrittenLaterAsTheyWereMade) {
    const fs::path tLog = Path("run.log");
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_INFO), 0);
    const std::string sLong(300, 'x');
    // Holds the captured lines after the capture that made them has ended.
    HeldLogLines tCaptured;
    std::thread([&] {
        {
            // While this capture lives, the thread's lines are held rather than written.
            ThreadLogCapture tCapture;
            // Below the INFO threshold, so it is dropped at once and never held.
            ILogger::Log(LOG_LEVEL_DEBUG, "sig", "below the threshold");
            ILogger::Log(LOG_LEVEL_INFO, "captured sig", "%s", sLong.c_str());
            // Taken before the capture ends, so the held line survives in tCaptured.
            tCaptured = tCapture.TakeLines();
        }
        ILogger::Log(LOG_LEVEL_INFO, "sig", "written at once");
    }).join();
    ILogger::Log(LOG_LEVEL_INFO, "sig", "main thread");
    // Written from the main thread after "main thread", which is why the captured line comes last
    // in the file.
    WriteCapturedLines(tCaptured);

    const auto tLines = ReadLines(tLog);
    ASSERT_EQ(tLines.size(), 3u);
    EXPECT_THAT(tLines[0], HasSubstr(" | written at once | "));
    EXPECT_THAT(tLines[1], HasSubstr(" | main thread | "));
    // The thread id is the text before the first " | ".
    const std::string sCapturingThread = tLines[0].substr(0, tLines[0].find(" | "));
    EXPECT_NE(tLines[1].substr(0, tLines[1].find(" | ")), sCapturingThread);
    EXPECT_EQ(tLines[2],
              sCapturingThread + " | INFO  | " + sLong.substr(0, 255) + " | captured sig");
}

// A capture flooded with lines holds at most its byte limit: past it, it lets go of what it kept,
// keeps nothing more and raises its flag; nothing of it reaches the log.
TEST_F(LoggerTest, FloodedCaptureLetsGoOfItsLinesAtItsBound) {
    const fs::path tLog = Path("run.log");
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);
    // 16 KiB, far less than 100000 lines of this message.
    constexpr size_t kLimit = 16 << 10;
    ThreadLogCapture::SetByteLimit(kLimit);
    std::atomic<bool> bFull{false};
    HeldLogLines tBeforeFull;
    HeldLogLines tAfterFull;
    bool bFullAfterTaking = false;
    std::thread([&] {
        ThreadLogCapture tCapture(&bFull);
        // A few lines fit, and can be taken.
        for (int i = 0; i < 10; ++i) {
            ILogger::Log(LOG_LEVEL_WARN, "sig", "Framesize is 0. Continuing");
        }
        tBeforeFull = tCapture.TakeLines();
        // Ten lines fit within 16 KiB, so neither the capture nor the flag reports full yet.
        EXPECT_FALSE(tCapture.IsFull());
        EXPECT_FALSE(bFull);
        for (int i = 0; i < 100000; ++i) {
            ILogger::Log(LOG_LEVEL_WARN, "sig", "Framesize is 0. Continuing");
        }
        // Logged after the flood to show that, once full, the capture keeps no new line either.
        ILogger::Log(LOG_LEVEL_INFO, "sig", "after the flood");
        bFullAfterTaking = tCapture.IsFull();
        tAfterFull = tCapture.TakeLines();
    }).join();
    ThreadLogCapture::SetByteLimit(0);

    EXPECT_EQ(tBeforeFull.size(), 10u);
    EXPECT_TRUE(bFullAfterTaking);
    EXPECT_TRUE(bFull);
    EXPECT_TRUE(tAfterFull.empty());
    // Nothing captured reached the file, neither the early lines nor any from the flood.
    EXPECT_EQ(fs::file_size(tLog), 0u);

    // Captures made later have the default bound again, and this thread never captured.
    ThreadLogCapture tCapture;
    ILogger::Log(LOG_LEVEL_INFO, "sig", "kept");
    EXPECT_EQ(tCapture.TakeLines().size(), 1u);
    EXPECT_FALSE(tCapture.IsFull());
}

// A capture's holder places each line: held lines are charged to it; when the lines become due
// the held ones are written first, in order, then each new one at once; when nobody wants them
// they are let go of. Whatever leaves the capture is released to the holder, to the byte.
TEST_F(LoggerTest, CaptureHolderPlacesEveryLineAndHearsOfEveryByteReleased) {
    const fs::path tLog = Path("run.log");
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);
    // Returns the scripted choices in order; at() throws if more lines are logged than choices
    // exist. uiCharged adds the bytes of each held line and subtracts whatever is released.
    struct ScriptedHolder : CaptureHolder {
        std::vector<Choice> tChoices;
        size_t uiNext = 0;
        size_t uiCharged = 0;
        Choice Place(size_t uiBytes) override {
            const Choice eChoice = tChoices.at(uiNext++);
            uiCharged += eChoice == Choice::Hold ? uiBytes : 0;
            return eChoice;
        }
        void Released(size_t uiBytes) override { uiCharged -= uiBytes; }
    };
    using Choice = CaptureHolder::Choice;
    ScriptedHolder tHolder;
    // Per line: 1 and 2 held; 3 due, so 1 and 2 are written first, then 3; 4 written at once; 5
    // held; 6 let go along with 5; 7 held until the capture ends.
    tHolder.tChoices = {Choice::Hold, Choice::Hold,  Choice::WriteNow, Choice::WriteNow,
                        Choice::Hold, Choice::LetGo, Choice::Hold};
    size_t uiHeldAtEnd = 0;
    std::thread([&] {
        ThreadLogCapture tCapture(nullptr, &tHolder);
        for (const char* pszLine : {"held 1", "held 2", "due 3", "due 4", "held 5", "unwanted 6"}) {
            ILogger::Log(LOG_LEVEL_INFO, "sig", "%s", pszLine);
        }
        // After the LetGo, every byte held so far has been released.
        EXPECT_EQ(tHolder.uiCharged, 0u);
        ILogger::Log(LOG_LEVEL_INFO, "sig", "held 7");
        // The held seventh line is still charged while the capture lives.
        uiHeldAtEnd = tHolder.uiCharged;
    }).join();

    EXPECT_GT(uiHeldAtEnd, 0u);
    // The capture let go of its last line as it ended.
    EXPECT_EQ(tHolder.uiCharged, 0u);
    // Only the lines placed before the first LetGo reach the file, in order.
    const std::vector<std::string> tWritten = {"held 1", "held 2", "due 3", "due 4"};
    const auto tLines = ReadLines(tLog);
    ASSERT_EQ(tLines.size(), tWritten.size());
    for (size_t i = 0; i < tLines.size(); ++i) {
        EXPECT_THAT(tLines[i], HasSubstr(" | INFO  | " + tWritten[i] + " | sig"));
    }
}

// With no logger, Log returns 1 and prints a warning instead of writing.
TEST_F(LoggerTest, LogWithoutLoggerWarnsOnStandardOutput) {
    ILogger::DestroyLogger();

    ::testing::internal::CaptureStdout();
    // Returns 1, unlike the value a logged call returns, and prints one warning line.
    EXPECT_EQ(ILogger::Log(LOG_LEVEL_ERROR, "sig", "lost"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Logger is not created.So exiting.\n");
}

// Four writers race a replacement of the logger; every line must end up whole in either the new
// log or the backup.
TEST_F(LoggerTest, ConcurrentWritersAndAReplacementKeepEveryLineWhole) {
    const fs::path tLog = Path("run.log");
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 300;

    std::vector<std::thread> tWriters;
    for (int iThread = 0; iThread < kThreads; ++iThread) {
        tWriters.emplace_back([iThread] {
            for (int iLine = 0; iLine < kLinesPerThread; ++iLine) {
                ILogger::Log(LOG_LEVEL_DEBUG, "writer", "thread %d line %d", iThread, iLine);
            }
        });
    }
    // Replaces the logger while the writers are logging, so lines before the swap land in the
    // backup.
    ASSERT_EQ(ILogger::CreateInstance(tLog.string(), LOG_LEVEL_DEBUG), 0);
    for (auto& tWriter : tWriters) {
        tWriter.join();
    }
    ILogger::DestroyLogger();

    auto tLines = ReadLines(tLog);
    // Lines are gathered from both files, since the split between them depends on timing.
    if (fs::exists(Path("run.log_bkp"))) {
        const auto tBackupLines = ReadLines(Path("run.log_bkp"));
        tLines.insert(tLines.end(), tBackupLines.begin(), tBackupLines.end());
    }
    EXPECT_EQ(tLines.size(), static_cast<size_t>(kThreads * kLinesPerThread));
    // The regex demands a complete line, so two writes interleaved within one line fail it.
    const std::regex tWholeLine(R"(0x[0-9a-f]+ \| DEBUG \| thread \d line \d+ \| writer)");
    for (const auto& sLine : tLines) {
        ASSERT_TRUE(std::regex_match(sLine, tWholeLine)) << sLine;
    }
}

} // namespace
} // namespace postkit
