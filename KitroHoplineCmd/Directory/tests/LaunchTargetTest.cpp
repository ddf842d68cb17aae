// Starting the directory's targets: the record's executable with its parameters, the developer
// override, web targets, launched instances, and the failures that start nothing.
#include "DirectoryTestSupport.h"

#include "probe/LaunchTestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace directory_test {
namespace {

using launch_test::ProbeOutput;
using launch_test::probeProgram;
using launch_test::ScopedPath;
using launch_test::TempFolder;
using Words = std::vector<std::string>;

// Reads pid straight from the exact record under the directory's lock. This skips the app fallback
// that processId applies, so an instance and its app can be told apart. It returns -1 when there
// is no list or no exact record.
int32_t pidOfRecord(HoplineConnector& directory, const char* specifier) {
    HLConnectorAppInfo found;
    VoObjects::ObjectLock hold(directory);
    const HLConnectorAppInfoList* list = directory.appList();
    EXPECT_NE(list, nullptr);
    return list != nullptr && list->copyOut(specifier, found) ? found.pid : -1;
}

// The parameter text is split like a command line. The quotes group "a b" into one argument and
// are removed, while $HOME and ; reach the program as written, so nothing expands them. The first
// recorded argument is the program path.
TEST(LaunchTarget, StartsTheRecordsExecutableWithTheParametersAndKeepsItsProcessId) {
    TempFolder folder;
    MemoryDirectory directory;
    directory.records = {record("probe-1.0", probeProgram().c_str())};
    ProbeOutput output(folder / "record");
    ASSERT_TRUE(directory.launchTarget(
        "probe-1.0", SoString("-specifier probe-1.0 -nostartupscreen \"a b\" $HOME;x"), true,
        nullptr));
    const auto started = output.await();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, (Words{probeProgram(), "-specifier", "probe-1.0",
                                         "-nostartupscreen", "a b", "$HOME;x"}));
    // A successful start records a positive process id for the specifier.
    EXPECT_GT(directory.processId("probe-1.0"), 0);
}

// Empty parameters give only the program path, and show set to false starts it the same way.
TEST(LaunchTarget, EmptyParametersGiveNoArgumentAndShowMakesNoDifference) {
    TempFolder folder;
    MemoryDirectory directory;
    directory.records = {record("probe-1.0", probeProgram().c_str())};
    ProbeOutput output(folder / "record");
    ASSERT_TRUE(directory.launchTarget("probe-1.0", SoString(), false, nullptr));
    const auto started = output.await();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, Words{probeProgram()});
}

// The record's App is never created. A DeveloperApp.lnk link in the same folder is started
// instead, and the parameters are passed through unchanged.
TEST(LaunchTarget, ADeveloperShortcutBesideTheExecutableIsStartedInstead) {
    TempFolder folder;
    const std::string installed = folder / "App";
    ASSERT_EQ(::symlink(probeProgram().c_str(), (folder / "DeveloperApp.lnk").c_str()), 0);
    MemoryDirectory directory;
    directory.records = {record("app-1.0", installed.c_str())};
    ProbeOutput output(folder / "record");
    ASSERT_TRUE(directory.launchTarget("app-1.0", SoString("x"), true, nullptr));
    const auto started = output.await();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments, (Words{probeProgram(), "x"}));

    // A shortcut whose target is missing leaves the record's own path, which does not exist.
    ASSERT_EQ(::unlink((folder / "DeveloperApp.lnk").c_str()), 0);
    // The link now points at a missing file, so the launch uses App, which does not exist. It
    // fails and records no process id.
    ASSERT_EQ(::symlink((folder / "gone").c_str(), (folder / "DeveloperApp.lnk").c_str()), 0);
    EXPECT_FALSE(directory.launchTarget("app-1.0", SoString(), true, nullptr));
    EXPECT_EQ(directory.processId("app-1.0"), 0);
}

// A browser opener that records how it was called, found through PATH, and the maker's web
// domain from a private settings file.
class WebTargets : public ::testing::Test {
protected:
    // The probe linked as xdg-open, in a folder put on PATH, records how the opener is called.
    WebTargets() {
        launch_test::writeFile(folder / "kitro.properties",
                               "directory.web_domain_suffix=.orvex.com\n");
        EXPECT_EQ(::symlink(probeProgram().c_str(), (folder / "xdg-open").c_str()), 0);
    }
    // folder is declared first so that it is built before the members below use its path, and
    // before the constructor body writes into it.
    TempFolder folder;
    ScopedEnvironment settings{"KITRO_SETTINGS", folder / "kitro.properties"};
    ScopedPath path{folder.path()};
    ProbeOutput output{folder / "record"};
};

// A web path is opened through xdg-open with "?sender=" appended, and the "-p" parameters are not
// passed. The process id 99 set before goes back to 0.
TEST_F(WebTargets, AWebTargetIsOpenedAndHasNoProcessId) {
    MemoryDirectory directory;
    directory.records = {record("web-1.0", "https://apps.orvex.com/web")};
    ASSERT_TRUE(directory.setProcessId("web-1.0", 99));
    ASSERT_TRUE(directory.launchTarget("web-1.0", SoString("-p"), true, nullptr));
    const auto opened = output.await();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->arguments, (Words{"xdg-open", "https://apps.orvex.com/web?sender="}));
    EXPECT_EQ(directory.processId("web-1.0"), 0);
}

// Each address fails the domain check: a different host, the bare domain with nothing before the
// suffix, user information before the host, and the suffix only in the query.
TEST_F(WebTargets, AnAddressOffTheMakersDomainIsNotOpened) {
    MemoryDirectory directory;
    const char* const addresses[] = {"https://evil.example/web", "https://orvex.com/web",
                                     "https://user@apps.orvex.com/web",
                                     "https://evil.example?.orvex.com"};
    for (const char* address : addresses) {
        directory.records = {record("web-1.0", address)};
        // clear makes the next look-up load the record just assigned.
        directory.clear();
        // The opener is there and would start: false means it was not asked.
        EXPECT_FALSE(directory.launchTarget("web-1.0", SoString(), true, nullptr)) << address;
        EXPECT_EQ(directory.targetPath("web-1.0"), address) << "the record itself stays listed";
    }
}

// Launching an instance name of a listed app adds a record for the instance, with the app's path
// and the new process id. The app's own record stays at 0.
TEST(LaunchTarget, ALaunchedInstanceBecomesATargetOfItsOwn) {
    TempFolder folder;
    MemoryDirectory directory;
    directory.records = {record("tavrel-10.0", probeProgram().c_str())};
    ProbeOutput output(folder / "record");

    ASSERT_TRUE(directory.launchTarget("tavrel_2-10.0", SoString(), true, nullptr));
    EXPECT_EQ(directory.targetCount(), 2);
    EXPECT_EQ(directory.targetSpecifier(1), "tavrel_2-10.0");
    const int32_t first = pidOfRecord(directory, "tavrel_2-10.0");
    EXPECT_GT(first, 0);
    EXPECT_EQ(pidOfRecord(directory, "tavrel-10.0"), 0);
    EXPECT_EQ(directory.targetPath("tavrel_2-10.0"), probeProgram().c_str());
    ASSERT_TRUE(output.await());

    ::unlink((folder / "record").c_str());
    ASSERT_TRUE(directory.launchTarget("tavrel_2-10.0", SoString(), true, nullptr));
    EXPECT_EQ(directory.targetCount(), 2) << "the second launch updates the instance's record";
    const int32_t second = pidOfRecord(directory, "tavrel_2-10.0");
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(output.await());

    directory.clear();
    EXPECT_EQ(directory.targetCount(), 1) << "launched instances last until the next clear";
}

// An unlisted, empty or null specifier, a record with an empty path and one whose path does not
// exist all return false. The failed start also resets the 55 set before. An unreadable source
// cannot launch even a working program.
TEST(LaunchTarget, StartsNothingForWhatItCannotStart) {
    TempFolder folder;
    MemoryDirectory directory;
    directory.records = {record("empty-1.0", ""), record("missing-1.0", (folder / "x").c_str())};
    ASSERT_TRUE(directory.setProcessId("missing-1.0", 55));
    EXPECT_FALSE(directory.launchTarget("ulmon-1.0", SoString(), true, nullptr));
    EXPECT_FALSE(directory.launchTarget("", SoString(), true, nullptr));
    EXPECT_FALSE(directory.launchTarget(nullptr, SoString(), true, nullptr));
    EXPECT_FALSE(directory.launchTarget("empty-1.0", SoString(), true, nullptr));
    EXPECT_FALSE(directory.launchTarget("missing-1.0", SoString(), true, nullptr));
    EXPECT_EQ(directory.processId("missing-1.0"), 0) << "a failed start records no process";

    MemoryDirectory unreadable;
    unreadable.records = {record("probe-1.0", probeProgram().c_str())};
    unreadable.readable = false;
    EXPECT_FALSE(unreadable.launchTarget("probe-1.0", SoString(), true, nullptr));
}

// activateTarget finds no window for any of the three specifiers and leaves the records unchanged.
TEST(ActivateTarget, FindsNoWindowToRaiseAndChangesNothing) {
    MemoryDirectory directory;
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.WindowClassName.assign("TavrelMainWnd");
    directory.records = {tavrel};
    directory.activateTarget("tavrel-10.0");
    directory.activateTarget("ulmon-1.0");
    directory.activateTarget("");
    EXPECT_EQ(directory.targetCount(), 1);
    EXPECT_EQ(directory.processId("tavrel-10.0"), 0);
}

} // namespace
} // namespace directory_test
