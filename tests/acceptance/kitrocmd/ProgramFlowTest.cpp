// Command line, options, status and exit codes of KitroCmd.
#include "KitroCmdFixture.h"

namespace kitrocmd_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using ProgramFlowTest = KitroCmdTest;

// The usage text, byte for byte.
const char* const kUsageText =
    "Kitro Command Line Tool\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /help\n"
    "description: Display help information\n"
    "\t/help       \t\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd [/locale <locale>] /install <extension-file-path>\n"
    "description: Install the extension\n"
    "\t/locale       \tthe locale for Kitro\n"
    "\t/install       \tthe qpak file path\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd [/locale <locale>] /install_for_all <extension-file-path>\n"
    "description: Install the per user extension for all users in the machine\n"
    "\t/locale               \tthe locale for Kitro\n"
    "\t/install_for_all       \tthe qpak file path\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /remove <extension-name>\n"
    "description: Remove the extension\n"
    "\t/remove       \tthe extension name \n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /remove_for_all <extension-name>\n"
    "description: Remove the extension for all user in the machine\n"
    "\t/remove_for_all       \tthe extension name \n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /enable <extension-name>\n"
    "description: Enable the extension\n"
    "\t/enable       \tthe extension name \n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /disable <extension name>\n"
    "description: Disable the extension\n"
    "\t/disable       \tthe extension name\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /list <all || product display name>\n"
    "description: List all extensions or list extensions for a specified product\n"
    "\t/list       \t'all' or the product display name\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /list_update <all || product display name>\n"
    "description: List which extension(s) need update\n"
    "\t/list_update\t'all' or the product display name\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /list_update_extension <extension name>\n"
    "description: List the update of an extension\n"
    "\t/list_update_extension\tthe extension name\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /update <extension-name>\n"
    "description: Update the extension\n"
    "\t/update       \tthe extension name\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /launch <locale>\n"
    "description: Launch Kitro ZQ\n"
    "\t/launch       \tthe locale for Kitro\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /disableSendResult <true | false>\n"
    "description: disable send result\n"
    "\t/disableSendResult       \ttrue or false\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /enable_logging <all | info | warning>\n"
    "description: enable logging with specified logging level\n"
    "\t/enable_logging       \tall or info or warning\n"
    "\n"
    "\n"
    "usage:\n"
    "\tKitroCmd /verbose\n"
    "description: Show dosku link for information about error codes in case of failure\n"
    "\t/verbose       \t\n";

// Both an empty command line and /help must print exactly kUsageText on standard output. The bare
// run must also exit 0 with nothing on standard error, so starting the tool without a command is
// not treated as a mistake.
TEST_F(ProgramFlowTest, WithoutArgumentsPrintsTheUsageText) {
    const RunResult result = run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_EQ(result.out, kUsageText);
    EXPECT_EQ(run({"/help"}).out, kUsageText);
}

// With programName_ set to the bare name and PATH removed from environment_, the tool cannot
// search for itself. The test requires that listing and the usage text still work under these
// conditions.
TEST_F(ProgramFlowTest, RunsWithoutPathInItsEnvironment) {
    // Started by its bare name, as a shell would after finding it through PATH.
    programName_ = "KitroCmd";
    environment_.erase("PATH");
    RunResult result = run({"/list", "others"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.err, IsEmpty());
    // Only the first output line is compared; it carries the count, which reads 0 because nothing
    // is installed for "others" in a fresh fixture.
    EXPECT_EQ(linesOf(result.out).front(), "0 extension installed for others");

    result = run({});
    EXPECT_EQ(result.out, kUsageText);
}

// Words without a leading slash are not taken as commands. The run exits 0 with both streams
// empty, so "install hello.qpak" neither installs anything nor prints the usage text.
TEST_F(ProgramFlowTest, WordsThatAreNotOptionsDoNothing) {
    const RunResult result = run({"install", "hello.qpak"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, IsEmpty());
}

// Each case pairs an argument list with a fragment expected on the single standard error line. The
// cases are a repeated /help, an unknown option, a value given to /verbose (which takes none) and
// /install without a value. The last two cases are the truncations "/instal" and "/inst", which
// must be rejected rather than matched as prefixes of /install.
TEST_F(ProgramFlowTest, OptionErrorsGoToStandardErrorAfterTheCommandsBeforeThem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"/help", "/help"}, "help"},
        {{"/list:others", "/nosuchoption"}, "nosuchoption"},
        {{"/list:others", "/verbose:yes"}, "verbose"},
        {{"/list:others", "/install"}, "Missing option argument: install requires"},
        {{"/instal", "hello.qpak"}, "instal"},
        {{"/inst", "hello.qpak"}, "inst"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.back());
        const RunResult result = run(testCase.arguments);
        // Nothing failed before the error, yet the run must not read as a success.
        EXPECT_EQ(result.exitCode, 255);
        const std::vector<std::string> errorLines = linesOf(result.err);
        ASSERT_EQ(errorLines.size(), 1u);
        EXPECT_THAT(errorLines[0], HasSubstr(testCase.error));
        // Only the /list:others cases run a command before the bad option. Their listing must
        // already be on standard output, which shows that commands before an option error are
        // carried out, not dropped.
        if (testCase.arguments.front() == "/list:others") {
            EXPECT_THAT(result.out, HasSubstr("0 extension installed for others"));
        }
    }
}

// An exit status keeps only the low byte, so a negative status leaves as its two's-complement low
// 8 bits. For example, -404 & 0xFF is 108 and -410 & 0xFF is 102. The option-error case expects
// 108 rather than 255, so an earlier command failure outranks the option error's own code.
TEST_F(ProgramFlowTest, AFailedCommandDecidesTheExitCode) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
    };
    const std::vector<Case> cases = {
        // -404 leaves as its low 8 bits.
        {{"/enable", "Missing"}, (-404) & 0xFF},
        // A later success does not hide an earlier failure.
        {{"/install", "missing.qpak", "/list", "all"}, (-410) & 0xFF},
        {{"/enable", "Missing", "/list", "others"}, (-404) & 0xFF},
        // Of several failures, the last one counts.
        {{"/install", "missing.qpak", "/enable", "Missing", "/list", "others"}, (-404) & 0xFF},
        // An option error keeps the status of the commands before it.
        {{"/enable", "Missing", "/nosuchoption"}, (-404) & 0xFF},
        {{"/list", "others"}, 0},
    };
    for (const Case& testCase : cases) {
        // The trace reads arguments[1] directly, so every case must hold at least two arguments.
        SCOPED_TRACE(testCase.arguments.front() + " " + testCase.arguments[1]);
        EXPECT_EQ(run(testCase.arguments).exitCode, testCase.exitCode);
    }
    // The failure message with its status goes to standard output, not standard error.
    EXPECT_EQ(run({"/enable", "Missing"}).out,
              "Failed to get extension handle by extension name, status = -404!\n");
}

// The install first puts one extension in place, so that /list_as_xml has something to write. Each
// case then aims standard output at a full device or a closed descriptor. A run whose output
// cannot be written exits 255 unless a command already failed, and every case prints the same
// one-line message on standard error.
TEST_F(ProgramFlowTest, OutputThatCannotBeWrittenFailsTheRun) {
    const std::string hello = package("hello.qpak", kitroManifest("Hello", "1.0"));
    ASSERT_EQ(run({"/disableSendResult", "true", "/install", hello}).exitCode, 0);
    struct Case {
        StandardOutput output;
        std::vector<std::string> arguments;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {StandardOutput::kFullDevice, {"/list_as_xml", "all"}, 255},
        {StandardOutput::kClosed, {"/list_as_xml", "all"}, 255},
        {StandardOutput::kClosed, {"/list", "others"}, 255},
        // A failure keeps its own code.
        {StandardOutput::kFullDevice, {"/enable", "Missing"}, (-404) & 0xFF},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.front() + " " +
                     std::to_string(static_cast<int>(testCase.output)));
        standardOutput_ = testCase.output;
        const RunResult result = run(testCase.arguments);
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        EXPECT_EQ(result.err, "Failed to write to standard output\n");
    }
    // The console lines went nowhere else: not into the log, which the tool opens early.
    EXPECT_THAT(toolLog(), Not(HasSubstr("<extensions>")));
    EXPECT_THAT(toolLog(), Not(HasSubstr("usage:")));
    // Nothing written, nothing lost.
    standardOutput_ = StandardOutput::kClosed;
    // With standard output closed, a command that prints nothing still exits 0 with empty standard
    // error. Only an actual write failure fails the run, not the state of the stream.
    const RunResult quiet = run({"/disableSendResult", "true"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_THAT(quiet.err, IsEmpty());
}

// The error pair appears once although two core commands follow /source_name, so the failed
// initialisation is reported a single time. The message contains a run of 29 spaces, reproduced
// exactly. The exit code 255 equals -1 & 0xFF, the status printed in the second line.
TEST_F(ProgramFlowTest, SourceNameWithoutVersionFailsEveryCoreCommandOnce) {
    const RunResult result = run({"/source_name", "Host", "/list:others", "/list_as_xml:all"});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Error: source_name and source_version" + std::string(29, ' ') +
                              "should be provided together.\nKitro init failed, status = -1!\n");
}

// Settings lines starting with # are comments. The printed address is the configured host followed
// by "go/kitro_error_details". The second run shows that a run with no failed command prints no
// address, even with /verbose given after the command.
TEST_F(ProgramFlowTest, VerbosePrintsTheErrorDetailsAddressAfterAFailure) {
    writeSettings("# where the error codes are explained\n"
                  "kitrocmd.error_details_host = https://help.example.test/\n");
    RunResult result = run({"/verbose", "/disable", "Missing", "/list:others"});
    EXPECT_EQ(result.exitCode, (-404) & 0xFF);
    // back() is checked because /list:others runs after the failed /disable. The address must
    // therefore come after all command output, at the end of the run rather than right after the
    // failure.
    EXPECT_EQ(linesOf(result.out).back(),
              "For detailed description of the error code, please visit : "
              "https://help.example.test/go/kitro_error_details");

    result = run({"/list:others", "/verbose"});
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("For detailed description")));
}

// An unknown level word is not an option error. It is handed to the core library, whose -401
// status is printed and becomes exit code 111 (-401 & 0xFF).
TEST_F(ProgramFlowTest, AnUnknownLoggingLevelIsTheCoreLibrarysFailure) {
    const RunResult result = run({"/enable_logging:loud"});
    EXPECT_EQ(result.out, "Failed to set logging level status = -401!\n");
    EXPECT_EQ(result.exitCode, (-401) & 0xFF);
}

// The log must hold exactly two lines. The line from the /remove before /source_name carries the
// default source name KitroCmd, and the line from the /remove after it carries "Host App". The
// name therefore applies only to commands that follow it.
TEST_F(ProgramFlowTest, SourceNameNamesTheCallerInLaterLogLines) {
    // A missing identity library gives one error line in the log per sign-in.
    writeSettings("selvra.library_path = " + root_ + "/nowhere/libSelvraLib.so\n");
    const RunResult result = run({"/remove", "Ghost", "/source_name", "Host App", "/source_version",
                                  "2.1", "/remove", "Ghost"});
    EXPECT_EQ(result.exitCode, (-404) & 0xFF);
    const std::vector<std::string> lines = linesOf(toolLog());
    // ASSERT stops the test here, so lines[1] is only read when both lines exist.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("| KitroCmd |"));
    EXPECT_THAT(lines[1], HasSubstr("| Host App |"));
    EXPECT_THAT(lines[1], HasSubstr("Failed to load SelvraLib library"));
}

} // namespace
} // namespace kitrocmd_test
