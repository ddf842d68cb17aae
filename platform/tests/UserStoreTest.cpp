/*
 * Tests a per-user key and value store kept as folders and files under the XDG config home; SetUp
 * points XDG_CONFIG_HOME at a fresh temporary folder, so each test starts with no store.
 * Backslash-separated key paths map to nested folders, and each value is a file inside the key's
 * folder. The tests check the root location, private permissions, refusal of malformed paths, and
 * that concurrent creators in separate processes agree on a single value.
 */
#include "platform/UserStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

class UserStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "userstore-test-XXXXXX").string();
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        folder_ = pattern;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Keeps the permission bits together with setuid, setgid and sticky, masking off the file
    // type, so the result compares directly with 0700 or 0600.
    static mode_t modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(0, ::stat(path.c_str(), &info)) << path;
        return info.st_mode & 07777;
    }

    std::string folder_;
};

} // namespace

TEST_F(UserStoreTest, RootFollowsXdgConfigHomeThenHome) {
    // The root is a fixed subpath under XDG_CONFIG_HOME when that is set, otherwise under
    // HOME/.config.
    EXPECT_EQ(folder_ + "/orvex-registry/HKCU", platform::userStoreRoot());
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ("/home/someone/.config/orvex-registry/HKCU", platform::userStoreRoot());
}

TEST_F(UserStoreTest, CreatedKeyHoldsItsValueWithPrivateModes) {
    EXPECT_FALSE(platform::userStoreKeyExists("Software\\Orvex\\IAC"));
    EXPECT_EQ(platform::KeyCreation::Created,
              platform::userStoreCreateKey("Software\\Orvex\\IAC", "UserID", "ABC123"));
    EXPECT_TRUE(platform::userStoreKeyExists("Software\\Orvex\\IAC"));
    EXPECT_EQ("ABC123", platform::userStoreReadValue("Software\\Orvex\\IAC", "UserID").value());
    // A value name that was never written reads back as an empty optional.
    EXPECT_FALSE(platform::userStoreReadValue("Software\\Orvex\\IAC", "MD5ID"));

    const std::string root = folder_ + "/orvex-registry/HKCU";
    // Folders are owner-only 0700 and value files 0600, checked at the top folder, the key's leaf
    // folder and the value file.
    EXPECT_EQ(0700u, modeOf(root + "/Software"));
    EXPECT_EQ(0700u, modeOf(root + "/Software/Orvex/IAC"));
    EXPECT_EQ(0600u, modeOf(root + "/Software/Orvex/IAC/UserID"));

    // Creating an existing key reports AlreadyExists and leaves the first value in place.
    EXPECT_EQ(platform::KeyCreation::AlreadyExists,
              platform::userStoreCreateKey("Software\\Orvex\\IAC", "UserID", "OTHER"));
    EXPECT_EQ("ABC123", platform::userStoreReadValue("Software\\Orvex\\IAC", "UserID").value());
    // Nothing staged is left behind.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(root + "/Software/Orvex")) {
        ++entries;
    }
    // Only the key's own folder may remain in its parent; anything staged during creation must be
    // gone, so the count is exactly 1.
    EXPECT_EQ(1u, entries);
}

TEST_F(UserStoreTest, InvalidKeyPathsTouchNothing) {
    // Empty keys, empty or dot components, forward slashes and a leading separator are all
    // refused, as is a value name holding a path; none of them even creates the store root.
    for (const char* key : {"", "Software\\\\IAC", "..\\x", "a/b", "Software\\.", "\\lead"}) {
        EXPECT_EQ(platform::KeyCreation::Failed, platform::userStoreCreateKey(key, "UserID", "x"))
            << key;
        EXPECT_FALSE(platform::userStoreKeyExists(key)) << key;
    }
    EXPECT_EQ(platform::KeyCreation::Failed,
              platform::userStoreCreateKey("Software\\Orvex\\IAC", "../UserID", "x"));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/orvex-registry"));
}

// Eight processes race to create one key with different values; each exits with 10 if it created
// the key, 11 if it found it already there, and 1 on failure or an unexpected value, and exactly
// one may exit with 10.
TEST_F(UserStoreTest, ConcurrentCreatorsAgreeOnTheFirstValue) {
    constexpr int kProcesses = 8;
    pid_t children[kProcesses] = {};
    for (int i = 0; i < kProcesses; ++i) {
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            const auto outcome = platform::userStoreCreateKey("Software\\Orvex\\IAC", "UserID",
                                                              "VALUE" + std::to_string(i));
            const auto value = platform::userStoreReadValue("Software\\Orvex\\IAC", "UserID");
            // rfind at position 0 tests for the VALUE prefix: the value read back must be one of
            // the written ones, whichever process won.
            const bool ok = outcome != platform::KeyCreation::Failed && value.has_value() &&
                            value->rfind("VALUE", 0) == 0;
            ::_exit(ok ? (outcome == platform::KeyCreation::Created ? 10 : 11) : 1);
        }
    }
    int created = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(1, WEXITSTATUS(status));
        // Counts the creators; any exit code of 1 has already stopped the test above.
        created += WEXITSTATUS(status) == 10 ? 1 : 0;
    }
    EXPECT_EQ(1, created);
}
