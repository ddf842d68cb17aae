// The directory's operations over an in-memory source: loading on demand, look-up defaults,
// group look-ups, registering targets, removal and refresh.
#include "DirectoryTestSupport.h"

#include "VoObjects/Specifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace directory_test {
namespace {

using VoObjects::Hopline::Specifier;

// fills counts loads of the in-memory source. Index -1 gives the directory's own specifier without
// a load. The first look-up that needs the list (targetCount) loads once, and later look-ups reuse
// that load.
TEST(HoplineConnector, LoadsOnFirstUseAndAgainOnlyAfterClear) {
    MemoryDirectory directory;
    directory.records = {record("kitro-7.0", "/opt/kitro")};
    EXPECT_EQ(directory.fills, 0);
    EXPECT_EQ(directory.targetSpecifier(-1), "kitro-7.0") << "the own specifier needs no load";
    EXPECT_EQ(directory.fills, 0);
    EXPECT_EQ(directory.targetCount(), 1);
    EXPECT_EQ(directory.targetSpecifier(0), "kitro-7.0");
    // Index 1 is past the single record, so the answer is empty rather than a failure.
    EXPECT_EQ(directory.targetSpecifier(1), "");
    EXPECT_TRUE(directory.isLoaded());
    EXPECT_EQ(directory.fills, 1);
    // clear does not load by itself: fills stays 1 until the next look-up, here targetPath, brings
    // it to 2.
    directory.clear();
    EXPECT_EQ(directory.fills, 1);
    EXPECT_EQ(directory.targetPath("kitro-7.0"), "/opt/kitro");
    EXPECT_EQ(directory.fills, 2);
}

// With readable false, the one fill fails. Every look-up below then gives its default without
// trying again: a null list, count 0, an empty path, true for messageAuthentication and false for
// setProcessId.
TEST(HoplineConnector, AFailedLoadIsNotRetriedAndEveryLookUpGivesItsDefault) {
    MemoryDirectory directory;
    directory.records = {record("kitro-7.0", "/opt/kitro")};
    directory.readable = false;
    EXPECT_FALSE(directory.isLoaded());
    EXPECT_EQ(directory.appList(), nullptr);
    EXPECT_EQ(directory.targetCount(), 0);
    EXPECT_EQ(directory.targetPath("kitro-7.0"), "");
    EXPECT_TRUE(directory.messageAuthentication("kitro-7.0"));
    EXPECT_FALSE(directory.setProcessId("kitro-7.0", 5));
    // The own specifier still answers, because it does not come from the list.
    EXPECT_EQ(directory.targetSpecifier(-1), "kitro-7.0");
    EXPECT_EQ(directory.fills, 1) << "the failed fill is remembered until clear";
}

// kitro sets each flag opposite to the default an unknown specifier gets in the loop below, so
// each expectation shows that the value was read from the record.
TEST(HoplineConnector, LookUpsAnswerFromTheRecordOrWithTheirDefaults) {
    MemoryDirectory directory;
    HLConnectorAppInfo kitro = record("kitro-7.0", "/opt/kitro/Kitro.exe");
    kitro.MessageAuthentication = false;
    kitro.MessageDigest = false;
    kitro.IsShellTool = true;
    kitro.BundleIdentifier.assign("com.orvex.kitro");
    kitro.ExecutableBasename.assign("Kitro");
    kitro.OMVDictionary.assign("kitro.omv");
    kitro.DeveloperInstallPath.assign("/dev/kitro");
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.RedirectTo.assign("kitro-7.0");
    directory.records = {kitro, tavrel};

    EXPECT_FALSE(directory.messageAuthentication("kitro-7.0"));
    EXPECT_FALSE(directory.messageDigest("kitro-7.0"));
    EXPECT_TRUE(directory.isShellTool("kitro-7.0"));
    EXPECT_EQ(directory.bundleIdentifier("kitro-7.0"), "com.orvex.kitro");
    EXPECT_EQ(directory.executableBasename("kitro-7.0"), "Kitro");
    // The extension comes from the record's path: "/opt/kitro/Kitro.exe" gives "exe", without the
    // dot.
    EXPECT_EQ(directory.executableExtension("kitro-7.0"), "exe");
    EXPECT_EQ(directory.omvDictionary("kitro-7.0"), "kitro.omv");
    EXPECT_EQ(directory.developerInstallPath("kitro-7.0"), "/dev/kitro");
    EXPECT_EQ(directory.redirectTo("tavrel-10.0"), "kitro-7.0");
    // tavrel has no dictionary assigned and answers "none", while an unlisted specifier answers
    // "". Its redirect to kitro-7.0 is not followed, or "kitro.omv" would come back.
    EXPECT_EQ(directory.omvDictionary("tavrel-10.0"), "none");

    // A specifier the directory does not hold, and the empty one.
    for (const char* unknown : {"ulmon-2.0", ""}) {
        EXPECT_TRUE(directory.messageAuthentication(unknown)) << unknown;
        EXPECT_TRUE(directory.messageDigest(unknown)) << unknown;
        EXPECT_FALSE(directory.isShellTool(unknown)) << unknown;
        EXPECT_FALSE(directory.supportsQTK(unknown)) << unknown;
        EXPECT_EQ(directory.omvDictionary(unknown), "") << unknown;
        EXPECT_EQ(directory.executableExtension(unknown), "") << unknown;
        // An unknown specifier has process id 0, the same as a listed target whose process was
        // never set.
        EXPECT_EQ(directory.processId(unknown), 0) << unknown;
    }
}

// The part from '#' on is dropped before the look-up. "Tavrel_2-10.0" is an instance name and
// still falls back to the installed tavrel-10.0 despite the capital letter. A different version
// finds nothing.
TEST(HoplineConnector, PathIgnoresTheEndpointSuffixAndFallsBackFromAnInstance) {
    MemoryDirectory directory;
    directory.records = {record("tavrel-10.0", "/opt/tavrel")};
    EXPECT_EQ(directory.targetPath("tavrel-10.0#thread"), "/opt/tavrel");
    EXPECT_EQ(directory.targetPath("Tavrel_2-10.0"), "/opt/tavrel");
    EXPECT_EQ(directory.targetPath("tavrel-9.0"), "");
}

// setProcessId writes only to an exact listed specifier. The instance tavrel_2-10.0 has no record
// of its own, so setting it fails, while reading it gives the app's 321.
TEST(HoplineConnector, ProcessIdsBelongToExactSpecifiers) {
    MemoryDirectory directory;
    directory.records = {record("tavrel-10.0", "/opt/tavrel")};
    EXPECT_TRUE(directory.setProcessId("tavrel-10.0", 321));
    EXPECT_EQ(directory.processId("tavrel-10.0"), 321);
    EXPECT_EQ(directory.processId("tavrel_2-10.0"), 321) << "look-ups fall back to the app";
    EXPECT_FALSE(directory.setProcessId("tavrel_2-10.0", 5));
}

// The tests that normalise bare names or choose among installed versions hold a PluggedDirectory
// over the directory for their whole body. kitro has SupportsQTK unset and tavrel-11.0 is not
// installed, so both answer false.
TEST(HoplineConnector, EditorSupportNeedsAnInstalledTarget) {
    MemoryDirectory directory;
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.SupportsQTK = true;
    directory.records = {tavrel, record("kitro-7.0", "/opt/kitro")};
    const PluggedDirectory plugged(&directory);
    EXPECT_TRUE(directory.supportsQTK("tavrel-10.0"));
    EXPECT_TRUE(directory.supportsQTK("Tavrel")) << "normalised to the installed tavrel-10.0";
    EXPECT_FALSE(directory.supportsQTK("kitro-7.0"));
    EXPECT_FALSE(directory.supportsQTK("tavrel-11.0"));
}

// The language is matched without regard to case (EN_US finds en_us). Without a display name, the
// name is the last part of the executable path, after a slash or backslash, with only its final
// extension removed: "Ulmon.x.exe" keeps ".x". A path with no separator gives "".
TEST(HoplineConnector, DisplayNameFallsBackToTheExecutableName) {
    MemoryDirectory directory;
    HLConnectorAppInfo kitro = record("kitro-7.0-en_us", "/opt/kitro/Kitro.exe");
    kitro.DisplayName.assign("Orvex Kitro");
    directory.records = {kitro, record("ulmon-2.0", "C:\\Apps\\Orvex Ulmon.x.exe"),
                         record("bare-1.0", "noseparator.exe")};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.displayName("kitro", "7.0", "EN_US"), "Orvex Kitro");
    EXPECT_EQ(directory.displayName("ulmon", "2.0", ""), "Orvex Ulmon.x");
    EXPECT_EQ(directory.displayName("bare", "1.0", ""), "");
    EXPECT_EQ(directory.displayName("missing", "1.0", ""), "");
}

// Each test gets a fresh directory. Group entries are "group/version/member" texts.
class GroupLookUp : public ::testing::Test {
protected:
    MemoryDirectory directory;
};

// harvo-2.0 is in vy at versions 3 and 4, and the higher, 4, is passed out through version. An
// unknown member gives an empty group and also empties version. A null version pointer is allowed.
TEST_F(GroupLookUp, TheHighestGroupVersionWins) {
    directory.groupEntries = {"vy/3/harvo-2.0", "vy/4/harvo-2.0", "zz/2/kitro-7.0"};
    SoString version;
    EXPECT_EQ(directory.groupOf("harvo-2.0", &version), "vy");
    EXPECT_EQ(version, "4");
    EXPECT_EQ(directory.groupOf("kitro-7.0", &version), "zz");
    EXPECT_EQ(version, "2");
    EXPECT_EQ(directory.groupOf("ulmon-2.0", &version), "");
    EXPECT_EQ(version, "");
    EXPECT_EQ(directory.groupOf("", nullptr), "");
}

// The member "harvo-2.*" matches any 2.x minor but not 3.1. Entries without three slash-separated
// parts ("bad-entry", "x/y") do not stop the others from matching. "kitro" without a version finds
// the kitro-1.0 entry.
TEST_F(GroupLookUp, MembersWithAnyMinorVersionAndAppsWithoutVersion) {
    directory.groupEntries = {"vy/3/harvo-2.*", "old/2/kitro-1.0", "bad-entry", "x/y"};
    SoString version;
    EXPECT_EQ(directory.groupOf("harvo-2.1", &version), "vy");
    EXPECT_EQ(version, "3");
    EXPECT_EQ(directory.groupOf("harvo-3.1", &version), "");
    EXPECT_EQ(directory.groupOf("kitro", &version), "old") << "no version reads as 1.0";
}

// A tie at version 3 goes to the entry listed later.
TEST_F(GroupLookUp, EqualGroupVersionsGoToTheLaterEntry) {
    directory.groupEntries = {"first/3/harvo-2.0", "second/3/harvo-2.0"};
    EXPECT_EQ(directory.groupOf("harvo-2.0", nullptr), "second");
}

// For versions 3 and 4 the named member is installed and is returned as it is. An app with no
// records gives "".
TEST_F(GroupLookUp, GroupMemberTakesTheInstalledMember) {
    directory.records = {record("quenta-12.0", "/q12"), record("quenta-13.0", "/q13")};
    directory.groupEntries = {"vy/3/quenta-12.0", "vy/4/quenta-13.0", "vy/5/quenta-14.0"};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.groupMember("quenta", "vy", "3"), "quenta-12.0");
    EXPECT_EQ(directory.groupMember("quenta", "vy", "4"), "quenta-13.0");
    EXPECT_EQ(directory.groupMember("quenta", "vy", "5"), "quenta-13.0")
        << "a member that is not installed gives the application's best installed version";
    EXPECT_EQ(directory.groupMember("nothing", "vy", "3"), "");
}

// The member 13.* matches the installed 13.2 and 13.1, and the higher minor wins whatever the
// record order. 14.0 has a different major version and is not considered.
TEST_F(GroupLookUp, GroupMemberWithAnyMinorTakesTheHighestInstalledMinor) {
    directory.records = {record("quenta-13.2", "/q132"), record("quenta-13.1", "/q131"),
                         record("quenta-14.0", "/q140")};
    directory.groupEntries = {"vy/4/quenta-13.*"};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.groupMember("quenta", "vy", "4"), "quenta-13.2");
}

// With 13.0 installed, the major version itself beats the higher minor 13.2.
TEST_F(GroupLookUp, GroupMemberWithAnyMinorPrefersTheInstalledMajorVersionItself) {
    directory.records = {record("quenta-13.2", "/q132"), record("quenta-13.0", "/q130")};
    directory.groupEntries = {"vy/4/quenta-13.*"};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.groupMember("quenta", "vy", "4"), "quenta-13.0");
}

// The source's group version picks the target. harvo-2.0 is in vy at 3, whose quenta member is
// 12.0. harvo-3.0 is at 4, which gives 13.0. For a group the source is not in, or an empty source,
// the answer is quenta's highest installed version, 13.0.
TEST_F(GroupLookUp, ResolveInGroupPicksTheTargetOfTheSourcesGroupVersion) {
    directory.records = {record("harvo-2.0", "/h2"), record("harvo-3.0", "/h3"),
                         record("quenta-12.0", "/q12"), record("quenta-13.0", "/q13")};
    directory.groupEntries = {"vy/3/harvo-2.0", "vy/3/quenta-12.0", "vy/4/harvo-3.0",
                              "vy/4/quenta-13.0"};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.resolveInGroup("harvo-2.0", "quenta", "vy"), "quenta-12.0");
    EXPECT_EQ(directory.resolveInGroup("harvo-3.0", "quenta", "vy"), "quenta-13.0");
    EXPECT_EQ(directory.resolveInGroup("harvo-3.0", "quenta", "other"), "quenta-13.0")
        << "outside the group the target resolves on its own";
    EXPECT_EQ(directory.resolveInGroup("", "quenta", "vy"), "quenta-13.0");
}

// With no group entries at all, both calls give the highest installed quenta. An app with no
// records resolves to "".
TEST_F(GroupLookUp, WithoutGroupsTheTargetResolvesOnItsOwn) {
    directory.records = {record("quenta-12.0", "/q12"), record("quenta-13.0", "/q13")};
    const PluggedDirectory plugged(&directory);
    EXPECT_EQ(directory.resolveInGroup("harvo-2.0", "quenta", "vy"), "quenta-13.0");
    EXPECT_EQ(directory.groupMember("quenta", "vy", "3"), "quenta-13.0");
    EXPECT_EQ(directory.resolveInGroup("harvo-2.0", "missing", "vy"), "");
}

// registerTarget adds the record to the list, where appList()->copyOut can find it. DisplayName
// becomes the last path part without its extension: "C:/Tools/run.exe" gives "run", and a name
// with no extension is kept whole.
TEST(RegisterTarget, NamesTheTargetAfterItsExecutable) {
    MemoryDirectory directory;
    EXPECT_TRUE(directory.registerTarget(record("run-1.0", "C:/Tools/run.exe")));
    HLConnectorAppInfo added;
    ASSERT_TRUE(directory.appList()->copyOut("run-1.0", added));
    EXPECT_EQ(added.DisplayName, "run");
    EXPECT_TRUE(directory.registerTarget(record("noext-1.0", "/opt/tools/noext")));
    ASSERT_TRUE(directory.appList()->copyOut("noext-1.0", added));
    EXPECT_EQ(added.DisplayName, "noext");
}

// A record needs both a specifier and a path. A specifier already listed is refused whether its
// path is the same or different, and the count stays at the one loaded record. An unreadable
// source refuses every registration.
TEST(RegisterTarget, RefusesIncompleteRecordsAndListedSpecifiers) {
    MemoryDirectory directory;
    directory.records = {record("kitro-7.0", "/opt/kitro")};
    EXPECT_FALSE(directory.registerTarget(record("", "/x")));
    EXPECT_FALSE(directory.registerTarget(record("new-1.0", "")));
    EXPECT_FALSE(directory.registerTarget(record("kitro-7.0", "/opt/kitro")));
    EXPECT_FALSE(directory.registerTarget(record("kitro-7.0", "/opt/elsewhere")))
        << "the listed target cannot be removed from this source";
    EXPECT_EQ(directory.targetCount(), 1);
    MemoryDirectory unreadable;
    unreadable.readable = false;
    EXPECT_FALSE(unreadable.registerTarget(record("new-1.0", "/x")));
}

// The folder name carries the process id, so test runs at the same time do not share a wrapper. A
// shell tool in a writable folder gets NAME.BAT beside its executable: one line with '@', the
// executable path and %1 to %9. That file becomes the target's path.
TEST(RegisterTarget, AShellToolGetsItsBatchWrapper) {
    const std::string folder = testing::TempDir() + "wrapper-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    MemoryDirectory directory;
    HLConnectorAppInfo tool = record("qtool-1.0", (folder + "/qtool.exe").c_str());
    tool.IsShellTool = true;
    ASSERT_TRUE(directory.registerTarget(tool));
    EXPECT_EQ(std::string(directory.targetPath("qtool-1.0").data()), folder + "/qtool.BAT");
    std::ifstream wrapper(folder + "/qtool.BAT");
    std::stringstream text;
    text << wrapper.rdbuf();
    EXPECT_EQ(text.str(), "@" + folder + "/qtool.exe %1 %2 %3 %4 %5 %6 %7 %8 %9\n");

    // When the wrapper cannot be written, registration still succeeds and the record keeps its
    // original path.
    HLConnectorAppInfo unwritable = record("other-1.0", "/nonexistent-folder/other");
    unwritable.IsShellTool = true;
    ASSERT_TRUE(directory.registerTarget(unwritable));
    EXPECT_EQ(directory.targetPath("other-1.0"), "/nonexistent-folder/other");
    // The wrapper is removed before the folder, because remove deletes only an empty directory.
    std::remove((folder + "/qtool.BAT").c_str());
    std::remove(folder.c_str());
}

// removeAll first loads (fills 1). It returns false because the listed record cannot be removed
// from this source, yet it still clears, so targetCount loads again.
TEST(HoplineConnector, RemoveAllReportsRefusalsAndClears) {
    MemoryDirectory directory;
    directory.records = {record("kitro-7.0", "/opt/kitro")};
    directory.groupEntries = {"vy/3/kitro-7.0"};
    EXPECT_FALSE(directory.removeAll());
    EXPECT_EQ(directory.fills, 1);
    EXPECT_EQ(directory.targetCount(), 1) << "cleared, then loaded again";
    EXPECT_EQ(directory.fills, 2);

    MemoryDirectory empty;
    // On the empty source removeAll loads once (fills 1). refresh then reaches 3: its removeAll
    // loads a second time and its reload a third.
    EXPECT_TRUE(empty.removeAll());
    EXPECT_TRUE(empty.refresh(false));
    EXPECT_EQ(empty.fills, 3) << "refresh removes all (one load) and loads again";
    // clear is needed after setting readable to false, so that refresh reads the source again and
    // its fill fails.
    empty.readable = false;
    empty.clear();
    EXPECT_FALSE(empty.refresh(false));
}

} // namespace
} // namespace directory_test
