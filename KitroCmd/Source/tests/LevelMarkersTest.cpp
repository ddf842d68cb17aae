/*
 * Checks how empty marker files lower a log level. A file named after the log file's stem, or the
 * zelk stem, with a .trace or .debug suffix, brings the level down to 10 or 20. A lower requested
 * level is kept. Each case gets its own folder under the fixture's root. A target rereads markers
 * from the temporary folder when its level is set.
 */
#include "TestSupport.h"

#include "vell/LevelMarkers.h"
#include "vell/LogTargetDefault.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

using vell_test::writeFile;

class LevelMarkersTest : public vell_test::PrivateFoldersTest {};

TEST_F(LevelMarkersTest, MarkersLowerTheRequestedLevel) {
    struct Case {
        std::vector<std::string> markers;
        int requested;
        int expected;
    };
    // A KTCL marker wins over a zelk one. Only exact, case-sensitive stems count.
    const Case cases[] = {
        {{}, 40, 40},
        {{"KTCL.trace"}, 40, 10},
        {{"KTCL.trace"}, 60, 10},
        {{"KTCL.debug"}, 40, 20},
        {{"KTCL.debug"}, 10, 10},
        {{"zelk.trace"}, 40, 10},
        {{"zelk.debug"}, 50, 20},
        {{"KTCL.debug", "zelk.trace"}, 40, 20},
        {{"OTHER.trace", "KTCL.log.trace", "KTCL.Trace"}, 40, 40},
    };
    for (const Case& test : cases) {
        // The case's index in the array names its folder, so markers of one case never reach
        // another.
        const std::string folder = root_ + "/case" + std::to_string(&test - cases);
        std::filesystem::create_directories(folder);
        for (const std::string& marker : test.markers) {
            writeFile(folder + "/" + marker, "");
        }
        EXPECT_EQ(test.expected, vell::levelWithMarkers(test.requested, "KTCL.log", folder))
            << ::testing::PrintToString(test.markers) << " " << test.requested;
    }
}

TEST_F(LevelMarkersTest, TargetConsultsMarkersOfItsFileInTheTemporaryFolder) {
    writeFile(temporary_ + "/VELL.trace", "");
    vell::LogTargetDefault target("T");
    EXPECT_EQ(10, target.level()) << "constructed with 30 and the marker of VELL.log";

    ASSERT_TRUE(
        target.setFile(L"KTCL.log", std::wstring(logFolder_.begin(), logFolder_.end()).c_str()));
    // After setFile the VELL marker no longer applies. A marker written later counts only once
    // setLevel runs again.
    target.setLevel(40);
    EXPECT_EQ(40, target.level());
    writeFile(temporary_ + "/KTCL.debug", "content does not matter");
    target.setLevel(40);
    EXPECT_EQ(20, target.level());
}

TEST_F(LevelMarkersTest, MarkersOfOtherUsersDoNotCount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a marker to another user";
    }
    const std::string marker = temporary_ + "/zelk.trace";
    writeFile(marker, "");
    // Owned by uid 65534 the marker is ignored; handed back to root, the running user, it counts.
    ASSERT_EQ(0, ::chown(marker.c_str(), 65534, 65534));
    EXPECT_EQ(40, vell::levelWithMarkers(40, "KTCL.log", temporary_));
    ASSERT_EQ(0, ::chown(marker.c_str(), 0, 0));
    EXPECT_EQ(10, vell::levelWithMarkers(40, "KTCL.log", temporary_));
}

} // namespace
