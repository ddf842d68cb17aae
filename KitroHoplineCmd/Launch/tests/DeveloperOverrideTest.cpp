// The developer override beside a target's executable: shortcuts, program-information files,
// and every way they fall back to the target's own executable.
#include "Launch/DeveloperOverride.h"

#include "probe/LaunchTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace VoObjects::Hopline {
namespace {

using launch_test::TempFolder;
using launch_test::writeFile;

// A program-information record of `size` bytes holding `program` at byte 36.
std::string programInformation(const std::string& program, size_t size) {
    // The filler is nonzero, so only the NUL written after the program ends the path.
    std::string record(size, '\x01');
    record.replace(36, program.size() + 1, program + '\0');
    return record;
}

// Writes an override file with exactly the access rights given, whatever the umask.
void writeOverride(const std::string& path, const std::string& contents, mode_t mode = 0644) {
    writeFile(path, contents);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// An owner that is neither root nor the user running the tests.
constexpr uid_t kOtherUser = 65534;

// Both '/' and '\' count as separators; with neither, the folder is empty.
TEST(DeveloperOverride, FolderIsTheTextUpToTheLastSeparator) {
    EXPECT_EQ(folderWithSeparator("/opt/app/bin/app"), "/opt/app/bin/");
    EXPECT_EQ(folderWithSeparator("C:\\Apps\\App.exe"), "C:\\Apps\\");
    EXPECT_EQ(folderWithSeparator("/app"), "/");
    EXPECT_EQ(folderWithSeparator("app"), "");
}

// Both resolveShortcut and the whole lookup return the link's absolute target, which exists as a
// regular file.
TEST(DeveloperOverride, AShortcutToAnExistingFileReplacesTheExecutable) {
    TempFolder folder;
    const std::string installed = folder / "App";
    const std::string developer = folder / "build-App";
    writeFile(developer, "");
    ASSERT_EQ(::symlink(developer.c_str(), (folder / "DeveloperApp.lnk").c_str()), 0);
    EXPECT_EQ(resolveShortcut(folder / "DeveloperApp.lnk"), developer);
    EXPECT_EQ(applyDeveloperOverride(installed), developer);
}

TEST(DeveloperOverride, ARelativeShortcutIsResolvedFromItsOwnFolder) {
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "dev").c_str(), 0700), 0);
    writeFile(folder / "dev/App", "");
    // The relative target "dev/App" is put after the link's own folder, not after the working
    // folder.
    ASSERT_EQ(::symlink("dev/App", (folder / "DeveloperApp.lnk").c_str()), 0);
    EXPECT_EQ(applyDeveloperOverride(folder / "App"), folder / "dev/App");
}

// A missing target and a folder both fail the regular-file check. A plain file fails readlink, so
// resolveShortcut gives back the link path, and the lookup refuses a result equal to it. Once the
// shortcut path exists at all, the program-information file is never read.
TEST(DeveloperOverride, AShortcutThatLeadsNowhereUsableKeepsTheExecutable) {
    TempFolder folder;
    const std::string installed = folder / "App";
    // Its target is missing.
    ASSERT_EQ(::symlink((folder / "gone").c_str(), (folder / "DeveloperApp.lnk").c_str()), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
    // Its target is a folder.
    ASSERT_EQ(::unlink((folder / "DeveloperApp.lnk").c_str()), 0);
    ASSERT_EQ(::symlink(folder.path().c_str(), (folder / "DeveloperApp.lnk").c_str()), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
    // It is no link at all: it cannot be read, so it is not started either.
    ASSERT_EQ(::unlink((folder / "DeveloperApp.lnk").c_str()), 0);
    writeFile(folder / "DeveloperApp.lnk", "not a link");
    EXPECT_EQ(resolveShortcut(folder / "DeveloperApp.lnk"), folder / "DeveloperApp.lnk");
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
    // A shortcut, even an unusable one, wins over a program-information file.
    writeOverride(folder / "DeveloperApp.pif", programInformation("/opt/other", 369));
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
}

// Files of 369 and 370 bytes both pass, since the short record size is 369, and a longer file is
// read only up to 370 bytes, so trailing text is ignored. A 368-byte file is too short, and a NUL
// at byte 36 gives an empty path; both keep the executable. With no NUL the path runs to the end
// of the record: 370 - 36 = 334 bytes.
TEST(DeveloperOverride, AProgramInformationFileNamesTheProgramAtByte36) {
    TempFolder folder;
    const std::string installed = folder / "App";
    const std::string file = folder / "DeveloperApp.pif";
    const struct {
        std::string contents;
        std::string started;
    } cases[] = {
        {programInformation("/opt/dev/App", 369), "/opt/dev/App"},
        {programInformation("/opt/dev/App", 370), "/opt/dev/App"},
        {programInformation("/opt/dev/App", 545) + "MICROSOFT PIFEX", "/opt/dev/App"},
        {programInformation("/opt/dev/App", 368), installed},
        {programInformation("", 370), installed},
        {std::string(36, 'x') + std::string(334, 'y'), std::string(334, 'y')},
    };
    for (const auto& c : cases) {
        writeOverride(file, c.contents);
        EXPECT_EQ(applyDeveloperOverride(installed), c.started) << c.contents.size();
    }
    // A file that cannot be opened reads as an empty path.
    EXPECT_EQ(readProgramInformationPath(folder / "missing.pif"), "");
}

// Any group or other write bit refuses the file; owner-only rights such as 0400 pass.
TEST(DeveloperOverride, AProgramInformationFileThatOthersCanChangeIsIgnored) {
    TempFolder folder;
    const std::string installed = folder / "App";
    const std::string file = folder / "DeveloperApp.pif";
    const struct {
        mode_t mode;
        bool used;
    } cases[] = {{0644, true},  {0600, true},  {0400, true},
                 {0664, false}, {0646, false}, {0666, false}};
    for (const auto& c : cases) {
        writeOverride(file, programInformation("/opt/dev/App", 370), c.mode);
        EXPECT_EQ(applyDeveloperOverride(installed), c.used ? "/opt/dev/App" : installed)
            << std::oct << c.mode;
    }
    // A link is not followed, even to a file that could be trusted.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    writeOverride(folder / "elsewhere.pif", programInformation("/opt/dev/App", 370));
    // The open itself fails on the link, before the file behind it is looked at.
    ASSERT_EQ(::symlink((folder / "elsewhere.pif").c_str(), file.c_str()), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
}

TEST(DeveloperOverride, AProgramInformationPathThatIsNoFileIsTurnedDownAtOnce) {
    TempFolder folder;
    const std::string installed = folder / "App";
    const std::string file = folder / "DeveloperApp.pif";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Opened without blocking, the FIFO returns at once and fails the regular-file check; the
    // ten-second wait catches an open that would block instead.
    auto lookUp = std::async(std::launch::async, [&] { return applyDeveloperOverride(installed); });
    if (lookUp.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Lets the waiting open go on, so the test ends.
        const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "waiting for a writer of the FIFO";
    }
    EXPECT_EQ(lookUp.get(), installed);

    ASSERT_EQ(::unlink(file.c_str()), 0);
    // A folder opens for reading too, but it fails the same regular-file check.
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
}

TEST(DeveloperOverride, OverridesOwnedBySomebodyElseAreIgnored) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    TempFolder folder;
    const std::string installed = folder / "App";
    const std::string developer = folder / "build-App";
    writeOverride(developer, "", 0755);
    const std::string shortcut = folder / "DeveloperApp.lnk";
    ASSERT_EQ(::symlink(developer.c_str(), shortcut.c_str()), 0);
    // Running as root, the link's owner is 0, which counts as trusted.
    EXPECT_EQ(applyDeveloperOverride(installed), developer) << "root's own shortcut";
    // lchown changes the owner of the link itself, not of its target, and only that owner is
    // checked.
    ASSERT_EQ(::lchown(shortcut.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);

    ASSERT_EQ(::unlink(shortcut.c_str()), 0);
    const std::string file = folder / "DeveloperApp.pif";
    writeOverride(file, programInformation("/opt/dev/App", 370));
    EXPECT_EQ(applyDeveloperOverride(installed), "/opt/dev/App") << "root's own file";
    // chown changes the file's own owner, which the check on the open descriptor reads.
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(applyDeveloperOverride(installed), installed);
}

TEST(DeveloperOverride, OnlyAnAbsolutePathIsLookedBeside) {
    TempFolder folder;
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    // The working folder gets folders named like an address and a "bin" folder, each holding a
    // link to a planted file, so a lookup of a non-absolute path relative to it would find one.
    // Every executable comes back unchanged because none begins with '/'.
    ASSERT_EQ(::mkdir("https:", 0700), 0);
    ASSERT_EQ(::mkdir("https:/apps.orvex.com", 0700), 0);
    ASSERT_EQ(::mkdir("bin", 0700), 0);
    writeFile(folder / "planted", "");
    for (const char* link : {"https:/apps.orvex.com/DeveloperApp.lnk", "bin/DeveloperApp.lnk"}) {
        ASSERT_EQ(::symlink((folder / "planted").c_str(), link), 0);
    }
    for (const char* executable : {"https://apps.orvex.com/web", "bin/App", "App", ""}) {
        EXPECT_EQ(applyDeveloperOverride(executable), executable) << executable;
    }
    // Moves out of the temporary folder so that later tests do not run inside it.
    ASSERT_EQ(::chdir("/"), 0);
}

} // namespace
} // namespace VoObjects::Hopline
