/*
 * Tests how the known-folder functions read the environment: the roaming data folder from
 * XDG_DATA_HOME or HOME, the temporary folder from TMPDIR, and the run-time folder from
 * XDG_RUNTIME_DIR or a per-user folder under the temporary one. A run-time folder must end up mode
 * 0700 and belong to this user; anything else is refused with a message and left unchanged.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and clears the variables that the known folders read, putting
// the process environment back afterwards.
class KnownFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so a writable array must be passed, not a string
        // literal.
        char pattern[] = "/tmp/knownfolders-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // The flag tells an unset variable from one set to empty, so TearDown can restore
            // either exactly.
            saved_[name] = value ? std::make_pair(true, std::string(value))
                                 : std::make_pair(false, std::string());
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            value.first ? ::setenv(name.c_str(), value.second.c_str(), 1)
                        : ::unsetenv(name.c_str());
        }
        // Also removes any run-time folders that the functions created inside the per-test folder.
        fs::remove_all(root_);
    }
    static void set(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
    }
    static mode_t modeOf(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(0, ::lstat(path.c_str(), &info));
        // lstat reports a link's own mode rather than its target's; the mask keeps only the
        // permission and special bits.
        return info.st_mode & 07777;
    }

    static constexpr const char* kVariables[] = {"HOME", "XDG_DATA_HOME", "TMPDIR",
                                                 "XDG_RUNTIME_DIR"};
    std::string root_;
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST_F(KnownFoldersTest, RoamingFolderPrefersXdgDataHomeAndFallsBackToHome) {
    set("HOME", root_ + "/home");
    // With only HOME set, the data folder falls back to HOME plus .local/share.
    EXPECT_EQ(root_ + "/home/.local/share", platform::roamingAppDataFolder());
    set("XDG_DATA_HOME", root_ + "/data");
    EXPECT_EQ(root_ + "/data", platform::roamingAppDataFolder());
    set("XDG_DATA_HOME", "relative/data");
    // A relative XDG_DATA_HOME is ignored in favour of the HOME fallback.
    EXPECT_EQ(root_ + "/home/.local/share", platform::roamingAppDataFolder());
}

TEST_F(KnownFoldersTest, RoamingFolderIsUnknownWithoutAbsoluteHome) {
    // HOME unset, empty or relative each leave the folder unknown, reported as empty text.
    EXPECT_EQ("", platform::roamingAppDataFolder());
    set("HOME", "");
    EXPECT_EQ("", platform::roamingAppDataFolder());
    set("HOME", "home");
    EXPECT_EQ("", platform::roamingAppDataFolder());
}

TEST_F(KnownFoldersTest, TemporaryFolderIsTmpdirWhenAbsoluteElseTmp) {
    EXPECT_EQ("/tmp", platform::temporaryFolder());
    set("TMPDIR", "scratch");
    EXPECT_EQ("/tmp", platform::temporaryFolder());
    set("TMPDIR", root_);
    EXPECT_EQ(root_, platform::temporaryFolder());
}

TEST_F(KnownFoldersTest, RuntimeFolderIsCreatedPrivate) {
    set("TMPDIR", root_);
    // Without XDG_RUNTIME_DIR the run-time folder is made under the temporary folder, named with
    // the effective uid so each user gets a folder of their own.
    const std::string fallback = root_ + "/orvex-" + std::to_string(::geteuid());
    EXPECT_EQ(fallback, platform::runtimeFolder());
    // runtimeFolderLocation gives the chosen path; unlike runtimeFolder it still names the path
    // when the folder is refused, as checked further down.
    EXPECT_EQ(fallback, platform::runtimeFolderLocation());
    EXPECT_EQ(0700u, modeOf(fallback));

    set("XDG_RUNTIME_DIR", root_ + "/run");
    EXPECT_EQ(root_ + "/run", platform::runtimeFolder());
    EXPECT_EQ(0700u, modeOf(root_ + "/run"));
    // A second use finds the folder it made.
    EXPECT_EQ(root_ + "/run", platform::runtimeFolder());
}

TEST_F(KnownFoldersTest, RuntimeFolderThatIsNotPrivateIsRefused) {
    const std::string open = root_ + "/open";
    ASSERT_EQ(0, ::mkdir(open.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(open.c_str(), 0750));
    const std::string file = root_ + "/file";
    ASSERT_EQ(0, ::close(::creat(file.c_str(), 0600)));
    const std::string real = root_ + "/real";
    ASSERT_EQ(0, ::mkdir(real.c_str(), 0700));
    const std::string link = root_ + "/link";
    ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));

    // Each refusal names the folder, what it is, its owner (the user's name, when known, before
    // the uid) and its mode.
    const std::string uid = "uid " + std::to_string(::geteuid()) + ", mode ";
    const std::string notPrivate = ") is not a private folder of this user (mode 0700)";
    struct Case {
        std::string candidate;
        std::string kind;
        std::string mode;
    };
    // Three refusals: a folder with group access, a plain file and a link, whose own mode as seen
    // by lstat is 0777 on Linux.
    for (const Case& testCase : {Case{open, "", "0750"}, Case{file, "not a folder, ", "0600"},
                                 Case{link, "link, ", "0777"}}) {
        set("XDG_RUNTIME_DIR", testCase.candidate);
        EXPECT_EQ("", platform::runtimeFolder()) << testCase.candidate;
        EXPECT_EQ(testCase.candidate, platform::runtimeFolderLocation()) << "named for the user";
        const std::string said = platform::runtimeFolderRefusal();
        const std::string start =
            "the run-time folder \"" + testCase.candidate + "\" (" + testCase.kind + "owner ";
        const std::string end = uid + testCase.mode + notPrivate;
        EXPECT_EQ(0u, said.find(start)) << said;
        // Only the start and the end are matched because the owner's user name between them
        // depends on the host.
        EXPECT_EQ(said.size() - end.size(), said.rfind(end)) << said;
    }
    EXPECT_EQ(0750u, modeOf(open)) << "an unsafe folder is refused, not repaired";

    set("XDG_RUNTIME_DIR", root_ + "/missing-parent/run");
    // A path whose parent is missing cannot be created, and the refusal quotes the system's error
    // text.
    EXPECT_EQ("", platform::runtimeFolder());
    EXPECT_EQ("the run-time folder \"" + root_ +
                  "/missing-parent/run\" cannot be made or examined "
                  "(No such file or directory)",
              platform::runtimeFolderRefusal());
    set("XDG_RUNTIME_DIR", real);
    EXPECT_EQ("", platform::runtimeFolderRefusal()) << "an accepted folder has nothing to say";
}

} // namespace
