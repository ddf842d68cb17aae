// Starting real programs with argument words, web targets through the browser opener, and
// telling running processes from ended ones.
#include "Launch/ProcessStart.h"
#include "Launch/BatchWrapper.h"

#include "probe/LaunchTestSupport.h"

#include "VoObjects/HoplineServices.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace VoObjects::Hopline {
namespace {

using launch_test::ProbeOutput;
using launch_test::probeProgram;
using launch_test::ScopedPath;
using launch_test::TempFolder;
using launch_test::writeFile;
using Words = std::vector<std::string>;

// The calling application's own specifier, as the messaging context would give it.
class OwnSpecifierServices : public Services {
public:
    // Plugs this object in as the services while it lives and unplugs it on destruction, so each
    // web-target case gets its own specifier; the test expects the address's sender to equal
    // `own`.
    explicit OwnSpecifierServices(const char* own) : own_(own) { plugServices(this); }
    ~OwnSpecifierServices() override { plugServices(nullptr); }
    SoString ownSpecifier() override { return SoString(own_); }

private:
    // The text is not owned and must outlive the object; the tests pass string literals.
    const char* own_;
};

// Polls isProcessAlive every 10 ms. Returns true once it reports the process ended, and false if
// it still reports it running after 20 seconds.
bool becomesDead(int32_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (isProcessAlive(pid)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(StartProcess, PassesEachWordAsItStandsAndStartsInTheProgramsFolder) {
    TempFolder folder;
    ProbeOutput output(folder / "record");
    // Only blanks split words and double quotes group them; shell syntax stays literal. So
    // "$(touch pwned)" becomes the two words "$(touch" and "pwned)", and the run-time text \"q\"
    // becomes the word "q" with its quotes.
    const std::string parameters =
        "-specifier kitro-7.0 \"with space\" a;b $(touch pwned) `id` | > out & \\\"q\\\"";
    int32_t pid = -1;
    ASSERT_TRUE(startProcess(probeProgram(), &parameters, pid));
    EXPECT_GT(pid, 0);
    const auto record = output.await();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments,
              (Words{probeProgram(), "-specifier", "kitro-7.0", "with space", "a;b", "$(touch",
                     "pwned)", "`id`", "|", ">", "out", "&", "\"q\""}));
    // The expected working folder is the probe's path cut at its last "/", e.g.
    // "/bin/dir/launch_probe" gives "/bin/dir".
    std::string programFolder = probeProgram();
    programFolder.resize(programFolder.rfind('/'));
    EXPECT_EQ(record->folder, programFolder);
    // access() fails when no "pwned" file exists in the test folder, which is what the test
    // demands of the touch text.
    EXPECT_NE(::access((folder / "pwned").c_str(), F_OK), 0);
    EXPECT_TRUE(becomesDead(pid)) << "an ended program is reaped, never kept as running";
}

TEST(StartProcess, WithoutParametersThereAreNoArguments) {
    TempFolder folder;
    ProbeOutput output(folder / "record");
    int32_t pid = 0;
    // A null parameter pointer gives the program only its own path, as argv[0].
    ASSERT_TRUE(startProcess(probeProgram(), nullptr, pid));
    const auto record = output.await();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, Words{probeProgram()});
}

TEST(StartProcess, AQuotedExecutableKeepsItsOwnArgumentsBeforeTheParameters) {
    TempFolder folder;
    // The link's name holds a blank, so it must be quoted in the executable text. The words after
    // the closing quote come before the parameters.
    ASSERT_EQ(::symlink(probeProgram().c_str(), (folder / "my probe").c_str()), 0);
    ProbeOutput output(folder / "record");
    const std::string parameters = "last";
    int32_t pid = 0;
    ASSERT_TRUE(startProcess("\"" + (folder / "my probe") + "\" -first \"x y\"", &parameters, pid));
    const auto record = output.await();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments, (Words{folder / "my probe", "-first", "x y", "last"}));
    // The working folder is the link's folder, not the folder of the probe it points to.
    EXPECT_EQ(record->folder, folder.path());
}

TEST(StartProcess, AShellToolIsStartedThroughItsWrapperWithNineArguments) {
    TempFolder folder;
    ASSERT_EQ(::symlink(probeProgram().c_str(), (folder / "qtool").c_str()), 0);
    // writeBatchWrapper makes a wrapper for qtool. Of the eleven parameters only "1" to "9" reach
    // qtool, and argv[0] is the qtool path, not the wrapper's.
    const auto wrapper = writeBatchWrapper(folder / "qtool");
    ASSERT_TRUE(wrapper);
    ProbeOutput output(folder / "record");
    const std::string parameters = "1 2 3 4 5 6 7 8 9 10 11";
    int32_t pid = 0;
    ASSERT_TRUE(startProcess(*wrapper, &parameters, pid));
    const auto record = output.await();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->arguments,
              (Words{folder / "qtool", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));

    writeFile(folder / "other.bat", "@echo not a wrapper\n");
    // A .bat file that is no wrapper is refused, and pid is set to 0 on that failure.
    EXPECT_FALSE(startProcess(folder / "other.bat", nullptr, pid));
    EXPECT_EQ(pid, 0);
}

TEST(StartProcess, FailsWithoutAProgramToStart) {
    TempFolder folder;
    writeFile(folder / "not-executable", "data");
    // An empty path, a missing file, a file without execute permission and a folder each fail, and
    // pid, set to 7 before, must come back 0.
    for (const std::string& executable :
         {std::string(), folder / "missing", folder / "not-executable", folder.path()}) {
        int32_t pid = 7;
        EXPECT_FALSE(startProcess(executable, nullptr, pid)) << executable;
        EXPECT_EQ(pid, 0) << executable;
    }
}

TEST(StartProcess, AWebTargetIsOpenedWithTheCallersSpecifierAsSender) {
    TempFolder folder;
    // A link named xdg-open that points to the probe, with PATH holding only this folder, makes
    // the browser opener record its arguments.
    ASSERT_EQ(::symlink(probeProgram().c_str(), (folder / "xdg-open").c_str()), 0);
    ScopedPath path(folder.path());
    const struct {
        const char* own;
        const char* address;
    } cases[] = {
        {"kitro_2-7.0", "https://apps.orvex.com/kitro?sender=kitro_2-7.0"},
        {"", "https://apps.orvex.com/kitro?sender="},
        {"odd&x=1#frag ment", "https://apps.orvex.com/kitro?sender=odd%26x%3D1%23frag%20ment"},
    };
    // The sender is percent-encoded: in the third case "&" becomes %26, "=" %3D, "#" %23 and the
    // blank %20, and an empty specifier leaves "sender=" empty. The parameters never reach the
    // opener.
    for (const auto& c : cases) {
        OwnSpecifierServices services(c.own);
        // await returns as soon as the record file exists, so each case removes the file before
        // the next one starts.
        ProbeOutput output(folder / "record");
        int32_t pid = 7;
        const std::string parameters = "ignored";
        ASSERT_TRUE(startProcess("https://apps.orvex.com/kitro", &parameters, pid)) << c.own;
        EXPECT_EQ(pid, 0) << "no process id is known for a web target";
        const auto record = output.await();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->arguments, (Words{"xdg-open", c.address}));
        ::unlink((folder / "record").c_str());
    }
}

TEST(StartProcess, AWebTargetFailsWhenTheAddressCannotBeOpened) {
    TempFolder folder;
    ScopedPath path(folder.path()); // no opener there
    int32_t pid = 7;
    // With no opener on PATH, opening fails: startProcess returns false and pid is 0.
    EXPECT_FALSE(startProcess("https://apps.orvex.com/kitro", nullptr, pid));
    EXPECT_EQ(pid, 0);
    EXPECT_FALSE(startProcess("https://apps.orvex.com/with blank", nullptr, pid));
}

TEST(IsProcessAlive, TellsRunningFromEndedAndRefusesNonProcesses) {
    // The test expects false for 0, -1 and a negated process group id, which kill() takes as
    // groups rather than one process.
    EXPECT_TRUE(isProcessAlive(static_cast<int32_t>(::getpid())));
    EXPECT_FALSE(isProcessAlive(0));
    EXPECT_FALSE(isProcessAlive(-1));
    EXPECT_FALSE(isProcessAlive(-static_cast<int32_t>(::getpgrp())));

    // An ended child that nobody has reaped yet.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0)
        << "waits for the end, leaves the child unreaped";
    // WNOWAIT leaves the ended child as a zombie that still has its pid. isProcessAlive must
    // report it ended both then and after waitpid removes it.
    EXPECT_FALSE(isProcessAlive(child));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(isProcessAlive(child));
}

TEST(IsProcessAlive, AnEndedChildIsSeenAsEndedWhateverItNamedItself) {
    // A process chooses its own name; this one imitates the fields that follow a name.
    const pid_t child = ::fork();
    // The child's name is shorter than the 16 bytes PR_SET_NAME keeps and contains ")" and a state
    // letter. A reader that stopped at the first ")" of the stat line would find "R" before the
    // real state.
    if (child == 0) {
        ::prctl(PR_SET_NAME, "x) R\n) S", 0, 0, 0);
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(isProcessAlive(child));
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The state is the field after the last ")": "(a) b (c) R" gives R, live; "(x) R\n) Z" gives Z,
// ended; "(x) Z\n) S" gives S, live. Z and X count as ended, and text without a state after the
// name gives false.
TEST(ProcessStatShowsLive, ReadsTheStateAfterTheWholeName) {
    const struct {
        const char* text;
        bool live;
    } cases[] = {
        {"42 (kitro) S 1 42 42 0 -1\n", true},
        {"42 (kitro) Z 1 42 42 0 -1\n", false},
        {"42 (kitro) X 1 42 42 0 -1\n", false},
        {"42 (a) b (c) R 1\n", true},
        {"42 (x) R\n) Z 1 42\n", false},
        {"42 (x) Z\n) S 1 42\n", true},
        {"42 (kitro)", false},
        {"42 (kitro) ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(processStatShowsLive(c.text), c.live) << c.text;
    }
}

} // namespace
} // namespace VoObjects::Hopline
