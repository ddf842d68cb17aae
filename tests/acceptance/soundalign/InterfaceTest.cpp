// The script interface's calling contract through the script host: argument checks, requests
// before initialisation, the log, backup and console files, both forms' exports, and the single
// library's console lines.
#include "ElfExports.h"
#include "HostRun.h"
#include "LeavingFifoReader.h"

#include <QJsonArray>

#include <algorithm>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace soundalign_acceptance {
namespace {

// The six request functions of both library forms: the single library must export exactly these,
// and the three-library form exports them along with its entry points and globals.
const std::set<std::string> kRequestFunctions = {"InitializeSoundalign",
                                                 "GetMediaInfo",
                                                 "PollForGetMediaInfoResult",
                                                 "SynchronizeVideosAsync",
                                                 "PollForSynchronizeVideosProgress",
                                                 "PollForSynchronizeVideosResult"};

// The "rc=<n>" lines of a host run, in order.
std::vector<int> ReturnCodes(const std::string& out) {
    std::vector<int> codes;
    // multiline lets ^ and $ match at every line, so only whole lines such as "rc=-33" count, and
    // that line gives -33.
    const std::regex line(R"(^rc=(-?\d+)$)", std::regex::multiline);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it) {
        codes.push_back(std::stoi((*it)[1]));
    }
    return codes;
}

class InterfaceTest : public HostTest {};

// None of these script lines initialises the engine, so argument checks decide first: malformed
// calls give 20, well-formed calls that need the engine give -33, and the two polls succeed with
// 0.
TEST_F(InterfaceTest, BadArgumentsGive20AndMissingEngineGivesMinus33) {
    struct Case {
        std::string call;
        int rc;
    };
    const std::vector<Case> cases = {
        {"GetMediaInfo a.mov b.mov", 20},
        {"GetMediaInfo --int=3", 20},
        {"GetMediaInfo a.mov --null-args", 20},
        {"GetMediaInfo a.mov --null-result", 20},
        {"GetMediaInfo a.mov --count=0", 20},
        {"InitializeSoundalign --int=1", 20},
        {"InitializeSoundalign --null-args", 20},
        {"SynchronizeVideosAsync []", 20},
        {"SynchronizeVideosAsync [] --int=1", 20},
        {"PollForGetMediaInfoResult --int=1", 20},
        {"PollForSynchronizeVideosResult --null-result", 20},
        {"GetMediaInfo a.mov", -33},
        {"SynchronizeVideosAsync [] []", -33},
        {"PollForSynchronizeVideosProgress", 0},
        {"PollForSynchronizeVideosResult --null-args", 0},
    };
    // Codes are collected in case order, so each call's code is compared at its own position.
    std::vector<std::string> lines;
    std::vector<int> expected;
    for (const Case& each : cases) {
        lines.push_back("call " + each.call);
        expected.push_back(each.rc);
    }
    const HostRun run = RunScript(lines);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReturnCodes(run.out), expected) << run.out;
    // Only the two polls that succeeded wrote a reply.
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    EXPECT_EQ(replies[0], QJsonObject({{"totalSyncRequests", 0}, {"completedSyncRequests", 0}}));
    EXPECT_EQ(replies[1], QJsonObject({{"isResultAvailable", false}}));
    // The not-initialised notice must appear exactly twice across all fifteen calls.
    EXPECT_EQ(CountOf(run.out, "Soundalign not initialized\n"), 2u) << run.out;
}

// Two initialisations with one log path both succeed, and the version line appears exactly once in
// the log and once in its _bkp copy.
TEST_F(InterfaceTest, InitializationWritesLogBackupAndConsoleFiles) {
    const std::string log = PrivatePath("run.log");
    const HostRun run = RunScript({"init " + log, "init " + log});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReturnCodes(run.out), std::vector<int>({0, 0}));
    // Only the first line came before the streams moved to the console file.
    EXPECT_EQ(CountOf(run.out, "Log file path is:" + log + "\n"), 1u) << run.out;
    // "succeeed" is the library's own spelling; it must be missing from standard output because it
    // is written after output moved to the _console file.
    EXPECT_EQ(run.out.find("succeeed"), std::string::npos) << run.out;

    const std::string console = ReadFile(log + "_console");
    // rfind at 0 checks that the console file starts with this line.
    EXPECT_EQ(console.rfind("Soundalign getinstance succeeed.\n", 0), 0u) << console;
    const std::string logText = ReadFile(log);
    const std::string backup = ReadFile(log + "_bkp");
    for (const std::string& text : {logText, backup}) {
        EXPECT_NE(text.find(" | INFO  | Soundalign version:0.0.6 | "), std::string::npos) << text;
        EXPECT_EQ(CountOf(text, "Soundalign version:0.0.6"), 1u);
    }
}

// When the log's folder is missing, neither the log nor the console file can be opened, and the
// engine's lines must then stay on standard output.
TEST_F(InterfaceTest, ConsoleFileThatCannotBeOpenedLeavesTheStreamsAsTheyWere) {
    const std::string log = PrivatePath("missing-folder/run.log");
    const HostRun run = RunScript({"init " + log, "call GetMediaInfo " + PrivatePath("a.mov")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The log cannot be created either, but the engine can: its lines stay on standard output.
    EXPECT_EQ(ReturnCodes(run.out), std::vector<int>({0, 0})) << run.out;
    EXPECT_NE(run.out.find("Could not open the console output file:" + log + "_console"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Soundalign getinstance succeeed.\n"), std::string::npos) << run.out;
}

// A FIFO that nobody reads, at the log path or at the console path, is refused at once: the
// initialisation, a synchronisation and a second initialisation all finish.
TEST_F(InterfaceTest, FifoNobodyReadsAtTheLogOrConsolePathIsNeverWaitedFor) {
    // log is the path given to init, fifo is where the FIFO is made, and refusal is the message
    // that must come right before the FIFO's path.
    struct Case {
        std::string log;
        std::string fifo;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {PrivatePath("pipe.log"), PrivatePath("pipe.log"), "Could not open log file for writing:"},
        {PrivatePath("run.log"), PrivatePath("run.log_console"),
         "Could not open the console output file:"},
    };
    for (const Case& each : cases) {
        // No process opens this FIFO for reading, so a blocking open for writing would never
        // return; the script finishing shows that the path was never waited on.
        ASSERT_EQ(::mkfifo(each.fifo.c_str(), 0600), 0);
        const HostRun run = RunScript({"init " + each.log,
                                       "sync " + JsonList({MediaPath("native.mov")}) + " " +
                                           JsonList({MediaPath("studio.mov")}),
                                       "init " + each.log});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string out = run.out;
        // With the FIFO at the log path, the lines after init go to the console file, so that file
        // is searched too.
        if (each.fifo == each.log) {
            out += ReadFile(each.log + "_console");
        }
        // Only the two init lines print an rc line, and both must give 0.
        EXPECT_EQ(ReturnCodes(out), std::vector<int>({0, 0})) << out;
        EXPECT_NE(out.find(each.refusal + each.fifo), std::string::npos) << out;
        const std::vector<QJsonObject> replies = JsonReplies(out);
        // The output may hold other replies, so it is enough that one carries a single
        // synchronisation result.
        EXPECT_TRUE(std::any_of(replies.begin(), replies.end(), [](const QJsonObject& reply) {
            return reply.value("videoSynchronizationResult").toArray().size() == 1;
        })) << out;
        ::unlink(each.fifo.c_str());
    }
}

// A FIFO at the log or console path whose reader leaves after a few bytes never ends the host:
// the synchronisation finishes and is reported, and writing there stops with one line where it
// still can be written.
TEST_F(InterfaceTest, FifoWhoseReaderLeavesNeverEndsTheHost) {
    // library is the form under test, and fifoName is the file in the private folder where the
    // leaving reader's FIFO is made.
    struct Case {
        std::string library;
        std::string fifoName;
        // Where the line saying that writing there stops is (empty: nowhere left to write it).
        std::string noticeIn;
        std::string notice;
    };
    const std::vector<Case> cases = {
        {ThreeLibraryForm(), "run.log", "run.log_console",
         "The reader of the log file has gone: logging to it stops.\n"},
        {ThreeLibraryForm(), "run.log_console", "run.log",
         " | WARN  | The reader of standard output has gone: writing to it stops. | "},
        {SingleLibraryForm(), "run.log_console", "", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.fifoName + " " + each.library);
        const std::string log = PrivatePath("run.log");
        // The reader is set up before the host starts, so the host's open of that path finds a
        // reader.
        soundalign::test::LeavingFifoReader reader(PrivatePath(each.fifoName), 10);
        ASSERT_TRUE(reader.IsOpen());
        const HostRun run = RunHost({"--log", log, "sync", JsonList({MediaPath("native.mov")}),
                                     JsonList({MediaPath("studio.mov")})},
                                    each.library);
        EXPECT_TRUE(reader.LeftAfterReading());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<QJsonObject> replies = JsonReplies(run.out);
        ASSERT_FALSE(replies.empty()) << run.out;
        EXPECT_EQ(replies.back().value("videoSynchronizationResult").toArray().size(), 1)
            << run.out;
        // In the single-library case there is nowhere left to write the notice, so only the
        // reported synchronisation is checked.
        if (!each.noticeIn.empty()) {
            // The log may have lost its reader before the streams moved to the console file.
            const std::string written = run.out + ReadFile(PrivatePath(each.noticeIn));
            EXPECT_EQ(CountOf(written, each.notice), 1u) << written;
        }
        // Removing the files lets the next case start with no log, backup or console file, and
        // frees its FIFO name for a new FIFO.
        for (const char* name : {"run.log", "run.log_bkp", "run.log_console"}) {
            ::unlink(PrivatePath(name).c_str());
        }
    }
}

// Offsets within one file show that both streams were written there in call order; a missing
// earlier line gives npos, which fails the EXPECT_LT.
TEST_F(InterfaceTest, ConsoleFileHoldsBothStreamsInOrder) {
    const std::string log = PrivatePath("run.log");
    const std::string studio = MediaPath("studio.mov");
    const HostRun run = RunScript(
        {"init " + log, "sync " + JsonList({MediaPath("native.mov")}) + " " + JsonList({studio})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string console = ReadFile(log + "_console");
    const size_t initialised = console.find("Soundalign getinstance succeeed.\n");
    const size_t accepted = console.find("SynchronizeVideos request accepted.\n");
    const size_t completed = console.find("SynchronizeVideos completed!\n[");
    ASSERT_NE(completed, std::string::npos) << console;
    EXPECT_LT(initialised, accepted);
    EXPECT_LT(accepted, completed);
}

TEST_F(InterfaceTest, ThreeLibraryFormExportsOnlyItsEntryPointsAndState) {
    std::set<std::string> expected = kRequestFunctions;
    // Besides the request functions, the three-library form exports its entry points and global
    // state; ExportedNames demangles, so C++ globals compare by their plain names.
    expected.insert({"QLInitialize", "QLGetVersion", "QLTerminate", "QLFreeMem"});
    expected.insert({"g_pSoundalign", "g_tGlobalVariableProtector", "g_bResultAvailable",
                     "g_sSynchronizeVideosResultJson", "g_sAnalyticsJson",
                     "g_tSynchronizationProgressInfo", "g_tGetMediaInfoResultsMap", "targc",
                     "targv", "app"});
    EXPECT_EQ(ExportedNames(ThreeLibraryForm()), expected);
}

TEST_F(InterfaceTest, SingleLibraryExportsExactlyTheSixRequestFunctions) {
    // ExportedSymbols does no demangling, so the single library's exports must be these exact
    // unmangled names.
    EXPECT_EQ(ExportedSymbols(SingleLibraryForm()), kRequestFunctions);
}

// Given --log, the single library creates no log file but still writes a _console file beside that
// path.
TEST_F(InterfaceTest, SingleLibraryWritesSignedConsoleLinesAndNoLogFile) {
    const std::string log = PrivatePath("single.log");
    const std::string native = MediaPath("native.mov");
    const std::string studio = MediaPath("studio.mov");
    const HostRun run = RunHost({"--log", log, "sync", JsonList({native}), JsonList({studio})},
                                SingleLibraryForm());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1);
    EXPECT_NEAR(results[0].toObject().value("offsetInMillis").toInt(), 12500, 100);

    EXPECT_FALSE(FileExists(log));
    EXPECT_EQ(run.out.find("Log file path is:"), std::string::npos) << run.out;
    const std::string console = ReadFile(log + "_console");
    // A console line is signed: after the message come " | " and the name of the function that
    // wrote it, here InitializeSoundalign.
    const std::regex signedLine(
        R"(^Soundalign getinstance succeeed\. \| .*InitializeSoundalign\(.*\)$)",
        std::regex::multiline);
    EXPECT_TRUE(std::regex_search(console, signedLine)) << console;
    EXPECT_NE(console.find("SynchronizeVideos completed: ["), std::string::npos) << console;
    EXPECT_NE(console.find("Match found:" + native + "," + studio + ","), std::string::npos)
        << console;
    // The engine logged its creation before the streams moved.
    EXPECT_NE(run.out.find("Soundalign version:0.0.6 | "), std::string::npos) << run.out;
}

// Probing a folder fails, and the console line must hold the fixed text "UNKNOWN ERROR" and then
// the path, with no other error text between them.
TEST_F(InterfaceTest, SingleLibraryProbeLinesCarryNoFfmpegText) {
    const std::string log = PrivatePath("single.log");
    // PrivatePath("") is the private folder with a trailing slash, a folder and not a media file.
    const std::string folder = PrivatePath("");
    const HostRun run = RunHost({"--log", log, "media", folder}, SingleLibraryForm());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    EXPECT_EQ(replies[0].value("status").toString(), "resultInvalid");
    const std::string console = ReadFile(log + "_console");
    EXPECT_NE(console.find("Could not open the input file.UNKNOWN ERROR," + folder + " | "),
              std::string::npos)
        << console;
}

} // namespace
} // namespace soundalign_acceptance
