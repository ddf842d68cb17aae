/*
 * Tests the CoreLibLog facade and CKitro's log set-up. Each case that initialises or queries the
 * shared logger runs inside runInChild, and the value the lambda returns comes back as the result,
 * often the enabled-level bitmask. The fixtures are PrivateFoldersTest subclasses that give each
 * test its own log folder and roots. The checks cover silence before init, the line format and
 * masking, the trace marker, level mapping, text replacement and the creation of the log folder.
 */
#include "TestSupport.h"

#include "CKitro.h"
#include "CoreLibLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;
using vell_test::logLines;
using vell_test::readFile;
using vell_test::runInChild;
using vell_test::writeFile;

class CoreLibLogTest : public vell_test::PrivateFoldersTest {
protected:
    std::string logFile() const { return logFolder_ + "/KTCL.log"; }
    // The facade levels 0 to 5 for which isEnabled answers true, as bits.
    static int enabledLevels() {
        int bits = 0;
        for (int level = 0; level <= 5; ++level) {
            bits |= CoreLibLog::instance().isEnabled(level) ? 1 << level : 0;
        }
        return bits;
    }
};

TEST_F(CoreLibLogTest, CallsBeforeInitDoNothing) {
    EXPECT_EQ(0, runInChild([] {
                  CoreLibLog::debug("d", __FILE__, __LINE__);
                  CoreLibLog::info("i", __FILE__, __LINE__);
                  CoreLibLog::warning("w", __FILE__, __LINE__);
                  CoreLibLog::error("e", __FILE__, __LINE__);
                  CoreLibLog::setContext("Other");
                  // Before init no level is enabled and there is no default target. The log folder
                  // must stay empty, with no file created.
                  return enabledLevels() == 0 && CoreLibLog::defaultTarget() == nullptr ? 0 : 1;
              }));
    EXPECT_TRUE(vell_test::fileNames(logFolder_).empty());
}

TEST_F(CoreLibLogTest, LinesCarryTheContextNameAndTheMessageLiterally) {
    const int enabled = runInChild([&] {
        CoreLibLog::init(logFolder_, "KitroCmd");
        CoreLibLog::debug("not written", __FILE__, __LINE__);
        CoreLibLog::info("not written", __FILE__, __LINE__);
        // "%d" and "%s" must appear in the line unchanged, so the message is not used as a format
        // string.
        CoreLibLog::warning("100% %d %s", __FILE__, __LINE__);
        CoreLibLog::setContext("SourceApp");
        // The password text inside the tags is written as "****", and the line carries the new
        // context name.
        CoreLibLog::error("after <password>pw</password>", __FILE__, __LINE__);
        return enabledLevels();
    });
    EXPECT_EQ(0b000111, enabled) << "warning, error and fatal at level 40";
    // The log file begins with the UTF-8 byte order mark.
    EXPECT_EQ(0u, readFile(logFile()).find("\xEF\xBB\xBF"));
    const auto lines = logLines(logFile());
    ASSERT_EQ(2u, lines.size());
    // Two-digit date and time fields followed by three-digit milliseconds.
    const std::string time = R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d{3})";
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(time + R"( \| \[WARN\] \|  \| KitroCmd \|  \|  \|  \|  \| \d+ \| 100% %d %s)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(
            time +
            R"( \| \[ERROR\] \|  \| SourceApp \|  \|  \|  \|  \| \d+ \| after <password>\*\*\*\*</password>)")))
        << lines[1];
}

TEST_F(CoreLibLogTest, TraceMarkerEnablesEveryLevel) {
    // An empty KTCL.trace file in the temporary folder enables all six levels, so even the debug
    // line is written.
    writeFile(temporary_ + "/KTCL.trace", "");
    EXPECT_EQ(0b111111, runInChild([&] {
                  CoreLibLog::init(logFolder_, "KitroCmd");
                  CoreLibLog::debug("debug line", __FILE__, __LINE__);
                  return enabledLevels();
              }));
    EXPECT_EQ(1u, logLines(logFile()).size());
}

TEST_F(CoreLibLogTest, MissingFolderLeavesTheFacadeQuiet) {
    EXPECT_EQ(0, runInChild([&] {
                  // init does not create a missing folder. The levels still report warning and
                  // above, but nothing is written.
                  CoreLibLog::init(root_ + "/does-not-exist", "KitroCmd");
                  CoreLibLog::error("lost", __FILE__, __LINE__);
                  return enabledLevels() == 0b000111 ? 0
                                                     : 1; // the target exists, just unregistered
              }));
    EXPECT_FALSE(fs::exists(root_ + "/does-not-exist"));
}

TEST(CoreLibLogLevels, FacadeLevelsMapToVellLevels) {
    // Levels 0 to 5 map to 60 down to 10 in steps of 10. Anything outside that range, such as −1,
    // 6 or 7, maps to 50, the same as level 1.
    const std::pair<int, int> cases[] = {{0, 60}, {1, 50}, {2, 40},  {3, 30}, {4, 20},
                                         {5, 10}, {7, 50}, {-1, 50}, {6, 50}};
    for (const auto& [facade, vellLevel] : cases) {
        EXPECT_EQ(vellLevel, CoreLibLog::mapLevel(facade)) << facade;
    }
}

TEST(CoreLibLogReplace, ReplacesEveryOccurrenceOnlyWithAReplacementText) {
    std::string out;
    // With no search text the input is copied to `out` unchanged.
    CoreLibLog::replaceText("a-b-a", out);
    EXPECT_EQ("a-b-a", out);
    CoreLibLog::searchText = "a";
    CoreLibLog::replacementText = "aa";
    // With the replacement containing the search text, each "a" becomes "aa" exactly once, with no
    // repeated expansion.
    CoreLibLog::replaceText("a-b-a", out);
    EXPECT_EQ("aa-b-aa", out) << "scanning resumes after each inserted replacement";
    CoreLibLog::searchText.clear();
    CoreLibLog::replaceText("a-b-a", out);
    EXPECT_EQ("a-b-a", out);
    // searchText and replacementText are shared statics, so both are cleared for later tests.
    CoreLibLog::replacementText.clear();
}

// CKitro's log set-up, run in a child whose standard output goes to a file.
class LogFolderTest : public vell_test::PrivateFoldersTest {
protected:
    int initLoggerInChild() {
        return runInChild([&] {
            // Standard output goes to a file so that initLogger's console messages can be compared
            // after the child ends.
            std::freopen(output().c_str(), "w", stdout);
            const KitroStatus status = CKitro::initLogger();
            CoreLibLog::error("written when the log is set up", __FILE__, __LINE__);
            // Negated so that the failure statuses come back as positive values, for example −162
            // as 162.
            return -status;
        });
    }
    std::string output() const { return root_ + "/stdout.txt"; }
    std::string logFolder() const { return root_ + "/data/Orvex/Kitro ZQ/Log"; }
};

TEST_F(LogFolderTest, LogFolderIsCreatedInTheRoamingFolder) {
    // The first run creates the folder, prints nothing and writes one line.
    EXPECT_EQ(0, initLoggerInChild());
    EXPECT_EQ("", readFile(output()));
    EXPECT_EQ(1u, logLines(logFolder() + "/KTCL.log").size());
    // An existing folder is used as it is.
    EXPECT_EQ(0, initLoggerInChild());
    // The second run appends to the same file, giving two lines.
    EXPECT_EQ(2u, logLines(logFolder() + "/KTCL.log").size());
}

TEST_F(LogFolderTest, FileInPlaceOfTheLogFolderIsReported) {
    fs::create_directories(root_ + "/data/Orvex/Kitro ZQ");
    writeFile(logFolder(), "not a folder");
    // A regular file where the Log folder should be yields −162, and both createLogPath and
    // initLogger print a line.
    EXPECT_EQ(162, initLoggerInChild());
    EXPECT_EQ("CKitro::createLogPath: A file with the same name as the log path exists!\n"
              "CKitro::initLogger: createLogPath() failed, status = -162!\n",
              readFile(output()));
}

TEST_F(LogFolderTest, ToolGoesOnWithoutLogWhenTheFolderIsUnavailable) {
    writeFile(root_ + "/data", "a file where the roaming folder should be");
    // A file at the data root yields −163 with only initLogger's line printed.
    EXPECT_EQ(163, initLoggerInChild());
    EXPECT_EQ("CKitro::initLogger: createLogPath() failed, status = -163!\n", readFile(output()));

    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    // With XDG_DATA_HOME and HOME both unset the result is still −163.
    EXPECT_EQ(163, initLoggerInChild());
}

} // namespace
