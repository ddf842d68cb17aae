// Command line, options, status and exit codes of KitroCmd.
#include "KitroCmdFixture.h"

#include <algorithm>

namespace kitrocmd_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using ProgramFlowTest = KitroCmdTest;

TEST_F(ProgramFlowTest, WithoutArgumentsPrintsTheUsageText) {
    const RunResult result = run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.err, IsEmpty());
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GT(lines.size(), 12u);
    EXPECT_THAT(
        std::vector<std::string>(lines.begin(), lines.begin() + 12),
        ElementsAre("Kitro Command Line Tool", "", "", "usage:", "\tKitroCmd /help",
                    "description: Display help information", "\t/help       \t", "", "",
                    "usage:", "\tKitroCmd [/locale <locale>] /install <extension-file-path>",
                    "description: Install the extension"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "usage:"), 15);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\t/locale       \tthe locale for Kitro"),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "\t/locale               \tthe locale for Kitro"),
        lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "\t/list_update\t'all' or the product display name"),
        lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\t/remove       \tthe extension name "),
              lines.end());
    // The last block ends the text: no empty lines follow it.
    EXPECT_EQ(lines.back(), "\t/verbose       \t");
}

TEST_F(ProgramFlowTest, WordsThatAreNotOptionsDoNothing) {
    const RunResult result = run({"install", "hello.qpak"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_THAT(result.err, IsEmpty());
}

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
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.back());
        const RunResult result = run(testCase.arguments);
        EXPECT_EQ(result.exitCode, 0);
        const std::vector<std::string> errorLines = linesOf(result.err);
        ASSERT_EQ(errorLines.size(), 1u);
        EXPECT_THAT(errorLines[0], HasSubstr(testCase.error));
        if (testCase.arguments.front() == "/list:others") {
            EXPECT_THAT(result.out, HasSubstr("0 extension installed for others"));
        }
    }
}

TEST_F(ProgramFlowTest, TheLastStoredStatusIsTheExitCode) {
    // -404 leaves as its low 8 bits.
    RunResult result = run({"/enable", "Missing"});
    EXPECT_EQ(result.exitCode, (-404) & 0xFF);
    EXPECT_EQ(result.out, "Failed to get extension handle by extension name, status = -404!\n");

    // A later success replaces an earlier failure.
    result = run({"/enable", "Missing", "/list", "others"});
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProgramFlowTest, SourceNameWithoutVersionFailsEveryCoreCommandOnce) {
    const RunResult result = run({"/source_name", "Host", "/list:others", "/list_as_xml:all"});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Error: source_name and source_version" + std::string(29, ' ') +
                              "should be provided together.\nKitro init failed, status = -1!\n");
}

TEST_F(ProgramFlowTest, VerbosePrintsTheErrorDetailsAddressAfterAFailure) {
    writeSettings("# where the error codes are explained\n"
                  "kitrocmd.error_details_host = https://help.example.test/\n");
    RunResult result = run({"/verbose", "/disable", "Missing", "/list:others"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(linesOf(result.out).back(),
              "For detailed description of the error code, please visit : "
              "https://help.example.test/go/kitro_error_details");

    result = run({"/list:others", "/verbose"});
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("For detailed description")));
}

TEST_F(ProgramFlowTest, AnUnknownLoggingLevelIsTheCoreLibrarysFailure) {
    const RunResult result = run({"/enable_logging:loud"});
    EXPECT_EQ(result.out, "Failed to set logging level status = -401!\n");
    EXPECT_EQ(result.exitCode, (-401) & 0xFF);
}

TEST_F(ProgramFlowTest, SourceNameNamesTheCallerInLaterLogLines) {
    // A missing identity library gives one error line in the log per sign-in.
    writeSettings("selvra.library_path = " + root_ + "/nowhere/libSelvraLib.so\n");
    const RunResult result = run({"/remove", "Ghost", "/source_name", "Host App", "/source_version",
                                  "2.1", "/remove", "Ghost"});
    EXPECT_EQ(result.exitCode, (-404) & 0xFF);
    const std::vector<std::string> lines = linesOf(toolLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("| KitroCmd |"));
    EXPECT_THAT(lines[1], HasSubstr("| Host App |"));
    EXPECT_THAT(lines[1], HasSubstr("Failed to load SelvraLib library"));
}

} // namespace
} // namespace kitrocmd_test
