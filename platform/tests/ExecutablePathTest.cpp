/*
 * Checks that executablePath gives this test binary as an absolute path to a regular file, and
 * that the folder and sibling paths are cut from that path.
 */
#include "platform/ExecutablePath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(ExecutablePath, NamesThisTestProgramByAbsolutePath) {
    const std::string path = platform::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.front());
    EXPECT_NE(std::string::npos, path.find("platform_tests"));
    struct stat info {};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST(ExecutablePath, FolderAndSiblingAreDerivedFromThePath) {
    const std::string path = platform::executablePath();
    const std::string folder = platform::executableDirectory();
    EXPECT_EQ(path.substr(0, folder.size()), folder);
    // The folder ends right before a slash, so it covers whole path components and not part of a
    // name.
    EXPECT_EQ('/', path[folder.size()]);
    EXPECT_EQ(folder + "/liborvex_melq.so", platform::pathBesideExecutable("liborvex_melq.so"));
}
