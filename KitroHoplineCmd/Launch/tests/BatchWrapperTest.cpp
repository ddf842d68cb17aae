// The batch wrapper of shell tools: its name, its exact line, which paths it takes, how it is
// written, and reading it back.
#include "Launch/BatchWrapper.h"

#include "probe/LaunchTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace VoObjects::Hopline {
namespace {

using launch_test::readFile;
using launch_test::TempFolder;
using launch_test::writeFile;

// Lists the names in the folder other than "." and "..", in the order the directory yields them; a
// folder that cannot be opened gives an empty list.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = dir == nullptr ? nullptr : ::readdir(dir)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names.push_back(entry->d_name);
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return names;
}

// The extension is replaced only when the path is longer than four characters and the fourth one
// from the end is a dot. So "q.sh" and "a.ex" get ".BAT" appended, while "ab.exe" becomes
// "ab.BAT". Backslash paths follow the same rule, since no separator is looked at.
TEST(BatchWrapper, PathReplacesAThreeLetterExtensionOrAppendsOne) {
    const struct {
        const char* executable;
        const char* wrapper;
    } cases[] = {
        {"C:\\Tools\\qtool.exe", "C:\\Tools\\qtool.BAT"},
        {"C:\\Tools\\qtool", "C:\\Tools\\qtool.BAT"},
        {"/opt/tools/qtool.exe", "/opt/tools/qtool.BAT"},
        {"/opt/tools/qtool", "/opt/tools/qtool.BAT"},
        {"/opt/tools/q.sh", "/opt/tools/q.sh.BAT"},
        {"a.ex", "a.ex.BAT"},
        {"ab.exe", "ab.BAT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batchWrapperPath(c.executable), c.wrapper) << c.executable;
    }
}

TEST(BatchWrapper, TextIsOneLineWithTheNineBatchParameters) {
    EXPECT_EQ(batchWrapperText("/opt/tools/qtool.exe"),
              "@/opt/tools/qtool.exe %1 %2 %3 %4 %5 %6 %7 %8 %9\n");
}

// Only a whole ".." part is refused, so "..hidden" passes. Paths not starting with '/', control
// characters, the characters & | < > ^ % and the double quote are all refused.
TEST(BatchWrapper, TakesOnlyPathsTheBatchInterpreterReadsAsOnePath) {
    const struct {
        const char* path;
        bool wrappable;
    } cases[] = {
        {"/opt/tools/qtool.exe", true},
        {"/opt/my tools/qtool", true},
        {"/opt/tools/..hidden/x", true},
        {"", false},
        {"qtool.exe", false},
        {"C:\\Tools\\qtool.exe", false},
        {"/opt/../etc/qtool", false},
        {"/opt/tools/..", false},
        {"/opt/tools/q\ntool", false},
        {"/opt/tools/q\rtool", false},
        {"/opt/A&B/qtool", false},
        {"/opt/tools/q|tool", false},
        {"/opt/tools/q>tool", false},
        {"/opt/tools/q<tool", false},
        {"/opt/tools/q^tool", false},
        {"/opt/%PATH%/qtool", false},
        {"/opt/\"quoted\"/qtool", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWrappablePath(c.path), c.wrappable) << c.path;
    }
}

// The wrapper is written under a name aside and then renamed into place; the folder listing shows
// that no aside file is left. Writing over "stale" works because the rename replaces whatever is
// at the path.
TEST(BatchWrapper, IsWrittenWholeBesideTheExecutableAndReadBack) {
    TempFolder folder;
    const std::string tool = folder / "qtool.exe";
    const std::optional<std::string> wrapper = writeBatchWrapper(tool);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(*wrapper, folder / "qtool.BAT");
    EXPECT_EQ(readFile(*wrapper), "@" + tool + " %1 %2 %3 %4 %5 %6 %7 %8 %9\n");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"qtool.BAT"})
        << "nothing is left aside";
    EXPECT_EQ(readBatchWrapper(*wrapper), tool);

    // Written again over an older wrapper.
    writeFile(*wrapper, "stale");
    ASSERT_TRUE(writeBatchWrapper(tool));
    EXPECT_EQ(readFile(*wrapper), batchWrapperText(tool));
}

TEST(BatchWrapper, ReplacesALinkAtItsPathWithoutWritingThroughIt) {
    TempFolder folder;
    const std::string victim = folder / "victim.txt";
    writeFile(victim, "keep me");
    // The rename replaces this link itself, so the victim keeps its contents and the path becomes
    // a regular file.
    ASSERT_EQ(::symlink(victim.c_str(), (folder / "qtool.BAT").c_str()), 0);
    ASSERT_TRUE(writeBatchWrapper(folder / "qtool.exe"));
    EXPECT_EQ(readFile(victim), "keep me");
    struct stat status {};
    ASSERT_EQ(::lstat((folder / "qtool.BAT").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
}

// Each refusal comes before any file is made. A missing folder fails the open, and a relative path
// or '&' fails isWrappablePath. A name ending in .bat, in any case, is turned down, so the folder
// still holds only tool.bat.
TEST(BatchWrapper, RefusesWhatItCannotOrMustNotWrite) {
    TempFolder folder;
    EXPECT_FALSE(writeBatchWrapper(folder / "missing-folder/qtool.exe"));
    EXPECT_FALSE(writeBatchWrapper("relative/qtool.exe"));
    EXPECT_FALSE(writeBatchWrapper(folder / "A&B.exe"));
    // A tool that is a batch file already would be replaced by a wrapper that calls itself.
    const std::string batchTool = folder / "tool.bat";
    writeFile(batchTool, "@echo original\n");
    EXPECT_FALSE(writeBatchWrapper(batchTool));
    EXPECT_FALSE(writeBatchWrapper(folder / "TOOL.BAT"));
    EXPECT_EQ(readFile(batchTool), "@echo original\n");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"tool.bat"});
}

// Refused are texts without the leading '@' or the final newline, with eight parameters, or with
// an empty path, which leaves the text no longer than '@' plus the argument tail. A path holding
// '&' is refused too, and so is a second line, whose newline fails as a control character.
TEST(BatchWrapper, ReadsOnlyExactWrappers) {
    TempFolder folder;
    const std::string wrapper = folder / "w.BAT";
    const struct {
        std::string text;
        bool accepted;
    } cases[] = {
        {"@/opt/t %1 %2 %3 %4 %5 %6 %7 %8 %9\n", true},
        {"@/opt/my t %1 %2 %3 %4 %5 %6 %7 %8 %9\n", true},
        {"/opt/t %1 %2 %3 %4 %5 %6 %7 %8 %9\n", false},
        {"@/opt/t %1 %2 %3 %4 %5 %6 %7 %8\n", false},
        {"@/opt/t %1 %2 %3 %4 %5 %6 %7 %8 %9", false},
        {"@ %1 %2 %3 %4 %5 %6 %7 %8 %9\n", false},
        {"@/opt/t & del x %1 %2 %3 %4 %5 %6 %7 %8 %9\n", false},
        {"@/opt/t\n@/bin/x %1 %2 %3 %4 %5 %6 %7 %8 %9\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        writeFile(wrapper, c.text);
        EXPECT_EQ(readBatchWrapper(wrapper).has_value(), c.accepted) << c.text;
    }
    // A missing file reads as empty text; a path of 9000 bytes goes past the 8192-byte reading
    // limit.
    EXPECT_FALSE(readBatchWrapper(folder / "missing.BAT"));
    writeFile(wrapper, "@/opt/" + std::string(9000, 'x') + " %1 %2 %3 %4 %5 %6 %7 %8 %9\n");
    EXPECT_FALSE(readBatchWrapper(wrapper)) << "longer than any wrapper";
}

TEST(BatchWrapper, KnowsWrappersByExtensionInAnyCase) {
    EXPECT_TRUE(isBatchWrapperPath("/opt/q.BAT"));
    EXPECT_TRUE(isBatchWrapperPath("/opt/q.bat"));
    EXPECT_TRUE(isBatchWrapperPath("/opt/q.Bat"));
    EXPECT_FALSE(isBatchWrapperPath("/opt/q.exe"));
    // The last four characters must be ".bat" in any case, and anything shorter than four
    // characters is refused.
    EXPECT_FALSE(isBatchWrapperPath("/opt/qbat"));
    EXPECT_FALSE(isBatchWrapperPath("bat"));
}

} // namespace
} // namespace VoObjects::Hopline
