// Install, remove, enable and disable through KitroCmd, with their lines, statuses and result
// notifications.
#include "KitroCmdFixture.h"

#include <KitroCoreTestKit/PackageWriter.h>

#include <algorithm>
#include <filesystem>

namespace kitrocmd_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every inbox message in these tests must carry this type; payloads() checks it for each one.
constexpr const char* kMessageType = "com.orvex.ostrel.api5.suite:com.orvex.kitro.KitroToBelvane";

class ExtensionCommandsTest : public KitroCmdTest {
protected:
    // The inbox builds up across the runs of one test, so this gives every payload sent so far in
    // send order. A message of another type is reported as a non-fatal failure and its payload is
    // still kept.
    std::vector<std::string> payloads() const {
        std::vector<std::string> texts;
        for (const auto& message : inbox()) {
            EXPECT_EQ(message.type, kMessageType);
            texts.push_back(message.payload);
        }
        return texts;
    }
    // The state column of the one row of "Kitro ZQ (ver 7.0)".
    std::string stateOf(const std::string& name) {
        // Matching the name with a blank on each side avoids hitting a longer name that only
        // contains it. The first 8 characters are the right-aligned state, e.g. " Enabled" or
        // "Disabled"; no matching row gives "".
        for (const std::string& line : linesOf(run({"/list", "Kitro ZQ (ver 7.0)"}).out)) {
            if (line.find(" " + name + " ") != std::string::npos) {
                return line.substr(0, 8);
            }
        }
        return "";
    }
};

// A per-user install and remove each send one notification, in order, carrying the bundle id and
// version taken from the manifest.
TEST_F(ExtensionCommandsTest, InstallAndRemoveNotifyTheirResults) {
    const std::string path = package("hello.qpak", kitroManifest("Hello", "1.2.0"));
    RunResult result = run({"/install", path});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("Installing extension with file path = " + path,
                            "Installation Successful for extension with file path = " + path));

    result = run({"/remove:Hello"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out), ElementsAre("Removing Hello", "Removal Successful"));
    EXPECT_THAT(payloads(),
                ElementsAre("{\"ReturnCode\":0,\"ReturnMsg\":\"Success\",\"Operation\":\"install\","
                            "\"BundleId\":\"Hello\",\"Version\":\"1.2.0\"}",
                            "{\"ReturnCode\":0,\"ReturnMsg\":\"Success\",\"Operation\":"
                            "\"uninstall\",\"BundleId\":\"Hello\",\"Version\":\"1.2.0\"}"));
}

TEST_F(ExtensionCommandsTest, AFailedInstallNotifiesWithEmptyNameAndVersion) {
    const RunResult result = run({"/install", "missing.qpak"});
    // Only the low 8 bits of the negative status survive as the exit code: -410 & 0xFF is 102.
    EXPECT_EQ(result.exitCode, (-410) & 0xFF);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("Installing extension with file path = missing.qpak",
                            "Failed to install, status = -410!"));
    const std::vector<std::string> texts = payloads();
    ASSERT_EQ(texts.size(), 1u);
    // rfind with position 0 is a prefix test: the return code is pinned but the message text after
    // ReturnMsg is not.
    EXPECT_EQ(texts[0].rfind("{\"ReturnCode\":-410,\"ReturnMsg\":\"", 0), 0u);
    EXPECT_NE(texts[0].find("\"Operation\":\"install\",\"BundleId\":\"\",\"Version\":\"\"}"),
              std::string::npos);
}

// First run: TRUE comes before both commands, so nothing is sent and Hello ends up removed,
// letting the next install start fresh.
TEST_F(ExtensionCommandsTest, DisableSendResultCountsOnlyForTheCommandsAfterIt) {
    const std::string path = package("hello.qpak", kitroManifest("Hello", "1.0"));
    run({"/disableSendResult", "TRUE", "/install", path, "/remove", "Hello"});
    EXPECT_THAT(payloads(), IsEmpty());

    // The flag comes after the install here, so the install still notifies.
    run({"/install", path, "/disableSendResult:true"});
    EXPECT_EQ(payloads().size(), 1u);

    // The count reaches 2, so the value "yes" did not stop the remove from notifying.
    run({"/disableSendResult:yes", "/remove", "Hello"});
    EXPECT_EQ(payloads().size(), 2u);
}

TEST_F(ExtensionCommandsTest, RemovingANameThatIsNotInstalledSendsNothing) {
    const RunResult result = run({"/remove", "Ghost"});
    // Exit code 108, that is -404 & 0xFF; the failed lookup stops before any notification is
    // built.
    EXPECT_EQ(result.exitCode, (-404) & 0xFF);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("Removing Ghost",
                            "Failed to get extension handle by extension name, status = -404!"));
    EXPECT_THAT(payloads(), IsEmpty());
}

TEST_F(ExtensionCommandsTest, EnableAndDisableChangeTheListedState) {
    run({"/install", package("hello.qpak", kitroManifest("Hello", "1.0"))});
    // The leading blank comes from right-aligning "Enabled" in the 8-character state column.
    EXPECT_EQ(stateOf("Hello"), " Enabled");
    RunResult result = run({"/disable", "Hello"});
    EXPECT_EQ(result.exitCode, 0);
    // A successful disable prints nothing at all.
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_EQ(stateOf("Hello"), "Disabled");
    result = run({"/enable", "Hello"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(stateOf("Hello"), " Enabled");

    result = run({"/disable", "Ghost"});
    // For enable and disable a failed lookup prints only the status line, with no "Removing" line
    // before it.
    EXPECT_EQ(result.out, "Failed to get extension handle by extension name, status = -404!\n");
}

TEST_F(ExtensionCommandsTest, InstallForAllAndRemoveForAll) {
    const std::string path = package("shared.qpak", kitroManifest("Shared", "2.0"));
    // On success install_for_all prints only its start line, unlike the per-user install.
    RunResult result = run({"/install_for_all", path});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out), ElementsAre("Installing extension with file path = " + path));

    // The extra member is appended to the manifest object and must begin with a comma; allUsers
    // false makes install_for_all refuse it with -424.
    const std::string personal =
        package("personal.qpak", kitroManifest("Personal", "1.0", ",\"allUsers\":false"));
    result = run({"/install_for_all", personal});
    EXPECT_EQ(result.exitCode, (-424) & 0xFF);
    EXPECT_EQ(linesOf(result.out).back(),
              "Failed to install the extension for all users on the machine, status = -424!");

    result = run({"/remove_for_all", "Shared"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out), ElementsAre("Removing Shared", "Removal Successful"));
    // This failure line, unlike the others, ends without "!".
    result = run({"/remove_for_all", "Shared"});
    EXPECT_EQ(linesOf(result.out).back(),
              "Failed to remove the extension for all users in this machine, status = -404");
    // Commands for all users send no notification.
    EXPECT_THAT(payloads(), IsEmpty());
}

// Only A.QPAK (extension in capitals) and b.wdq are taken; notes.txt is skipped. Beta refuses an
// all-users install and is then installed for this user.
TEST_F(ExtensionCommandsTest, FolderInstallTakesPackagesOnlyAndRetriesPerUser) {
    const std::string folder = root_ + "/drop";
    std::filesystem::create_directories(folder);
    kitro_core_testkit::writePackage(folder + "/A.QPAK", kitroManifest("Alpha", "1.0"));
    kitro_core_testkit::writePackage(folder + "/b.wdq",
                                     kitroManifest("Beta", "1.0", ",\"allUsers\":false"));
    writeFile(folder + "/notes.txt", "not a package");

    const RunResult result = run({"/install_for_all_from_dir", folder});
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = linesOf(result.out);
    // Alpha for all users; Beta refused for all users, then silently installed for this user.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Installing extension with file path = " + folder + "/A.QPAK"),
              1);
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(),
                   "Installation Successful for extension with file path = " + folder + "/b.wdq"),
        1);
    // Three lines in all show that notes.txt produced none.
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/all-users-store/Alpha"));
    EXPECT_TRUE(std::filesystem::exists(root_ + "/user-store/Beta"));
    // The per-user fall-back notifies like any per-user install.
    ASSERT_EQ(payloads().size(), 1u);
}

// The broken package yields -411 (exit code 101), yet Good is still installed, so the folder run
// carries on past a failure.
TEST_F(ExtensionCommandsTest, OneBrokenPackageFailsTheFolderWhateverFollowsIt) {
    // The directory order is the file system's: whichever comes last, the folder fails.
    const std::string folder = root_ + "/drop";
    std::filesystem::create_directories(folder);
    writeFile(folder + "/broken.qpak", "not a zip archive");
    kitro_core_testkit::writePackage(folder + "/good.qpak", kitroManifest("Good", "1.0"));

    const RunResult result = run({"/install_for_all_from_dir", folder});
    EXPECT_EQ(result.exitCode, (-411) & 0xFF);
    EXPECT_THAT(
        linesOf(result.out),
        ::testing::Contains(
            "Failed to install the extension for all users on the machine, status = -411!"));
    EXPECT_TRUE(std::filesystem::exists(root_ + "/all-users-store/Good"));
}

TEST_F(ExtensionCommandsTest, HostilePackagesAreRefusedBeforeAnythingIsUnpacked) {
    const std::string manifest = kitroManifest("Hostile", "1.0");
    kitro_core_testkit::PackageEntries crowded = {{"manifest.json", manifest}};
    // Together with the manifest this gives 10,001 entries.
    for (int entry = 0; entry < 10000; ++entry) {
        crowded["f/" + std::to_string(entry)] = "";
    }
    struct Case {
        std::string fileName;
        kitro_core_testkit::PackageEntries entries;
        int status;
    };
    const std::vector<Case> cases = {
        {"long-name.qpak", {{"manifest.json", manifest}, {std::string(256, 'n'), ""}}, -411},
        // The manifest and 10,000 files: one entry more than a package may hold.
        {"crowded.qpak", crowded, -413},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fileName);
        const std::string path = packages_ + "/" + testCase.fileName;
        kitro_core_testkit::writeZip(path, testCase.entries);
        // Notifications are turned off before the install, so these refusals send nothing.
        const RunResult result = run({"/disableSendResult", "true", "/install", path});
        EXPECT_EQ(result.exitCode, testCase.status & 0xFF);
        EXPECT_THAT(
            linesOf(result.out),
            ElementsAre("Installing extension with file path = " + path,
                        "Failed to install, status = " + std::to_string(testCase.status) + "!"));
        // Nothing of the refused package reaches the user store.
        EXPECT_FALSE(std::filesystem::exists(root_ + "/user-store/Hostile"));
    }
}

TEST_F(ExtensionCommandsTest, UnusableFoldersGiveTheirOwnStatuses) {
    namespace fs = std::filesystem;
    fs::create_directories(root_ + "/empty");
    // A folder without read rights for its owner, whoever runs the test.
    fs::create_directories(root_ + "/closed");
    // Write and search rights without read: the folder exists but cannot be listed.
    fs::permissions(root_ + "/closed", fs::perms::owner_write | fs::perms::owner_exec);
    writeFile(root_ + "/file.qpak", "");
    struct Case {
        std::string folder;
        int status;
    };
    // An empty path gives -185, an empty folder -186, a missing path or a plain file -187, and an
    // unreadable folder -188.
    for (const Case& testCase : std::vector<Case>{{"", -185},
                                                  {root_ + "/empty", -186},
                                                  {root_ + "/nowhere", -187},
                                                  {root_ + "/file.qpak", -187},
                                                  {root_ + "/closed", -188}}) {
        SCOPED_TRACE(testCase.folder);
        // The folder is joined to the command after a colon; even with /verbose only the failure
        // line is printed.
        const RunResult result = run({"/install_for_all_from_dir:" + testCase.folder, "/verbose"});
        EXPECT_EQ(result.exitCode, testCase.status & 0xFF);
        EXPECT_THAT(linesOf(result.out), ElementsAre("Failed to install, status = " +
                                                     std::to_string(testCase.status) + "!"));
    }
    // Read rights are restored so TearDown's remove_all can go into the folder and delete it.
    fs::permissions(root_ + "/closed", fs::perms::owner_all);
}

} // namespace
} // namespace kitrocmd_test
