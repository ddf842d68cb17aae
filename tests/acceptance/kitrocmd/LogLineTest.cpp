// Outside text that reaches the tool's log cannot break a line or forge one.
#include "KitroCmdFixture.h"

#include "platform/NamedMutex.h"

#include <algorithm>
#include <filesystem>

namespace kitrocmd_test {
namespace {

using ::testing::HasSubstr;

using LogLineTest = KitroCmdTest;

TEST_F(LogLineTest, ASourceNameWithALineBreakOrBarsStaysInsideItsField) {
    // A missing identity library gives one error line in the log per sign-in.
    writeSettings("selvra.library_path = " + root_ + "/nowhere/libSelvraLib.so\n");
    const std::string forged = "03/07/24 14:05:09:042 | [FATAL] | forged";
    run({"/source_name", "Host\r\n" + forged, "/source_version", "2.1", "/remove", "Ghost"});

    const std::string log = toolLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), 1) << log;
    EXPECT_THAT(log, HasSubstr("| Host\\r\\n03/07/24 14:05:09:042 \\x7C [FATAL] \\x7C forged |"));
    // Time, level, four context fields, module, function and thread: nine separators, whatever
    // the source name holds.
    EXPECT_EQ(std::count(log.begin(), log.end(), '|'), 9) << log;
    EXPECT_THAT(log, HasSubstr("Failed to load SelvraLib library"));
}

// A private run-time folder in which the log's lock cannot be made (here a folder stands where
// the lock file goes) loses the log, and the tool says so once, naming the folder and the error.
TEST_F(LogLineTest, ALockThatCannotBeMadeIsSaidOnce) {
    const std::string runtime = root_ + "/runtime";
    std::filesystem::create_directory(runtime + "/" +
                                      platform::NamedMutex::lockFileName("KTCL.log"));
    const RunResult result = run({"/list", "others", "/list", "others"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "The log is not written: the run-time folder \"" + runtime +
                              "\" cannot be written (Is a directory).\n");
    EXPECT_EQ(toolLog(), "\xEF\xBB\xBF") << "the new file's mark and no line";
}

} // namespace
} // namespace kitrocmd_test
