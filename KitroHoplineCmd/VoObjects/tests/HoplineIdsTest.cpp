/*
 * Exercises the id store, the digests and the system helpers. Each fixture test makes a fresh
 * temporary folder, points XDG_CONFIG_HOME at it and looks for every stored value as a file of its
 * own under keyFolder_, so writeValue can lay down a value as if another process had left it
 * there. TearDown drops the cached ids before deleting the folder; otherwise a cached id would
 * carry into the next test.
 */
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace hl = VoObjects::Hopline;
using VoObjects::SoString;

namespace {

// regex_match must cover the whole text, so only 16 to 32 upper-case hex digits pass; the 8-digit
// ids some tests write would fail it.
bool isIdText(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9A-F]{16,32}"));
}

// Each test gets its own per-user store.
class HoplineIdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hoplineids-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the pattern is a mutable string
        // passed through data(); on failure the assertion ends SetUp before anything else is set.
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        folder_ = pattern;
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        keyFolder_ = folder_ + "/orvex-registry/HKCU/Software/Orvex/IAC";
    }
    void TearDown() override {
        hl::releaseIds();
        std::filesystem::remove_all(folder_);
    }

    void writeValue(const char* name, const std::string& text) {
        std::filesystem::create_directories(keyFolder_);
        std::ofstream(keyFolder_ + "/" + name) << text;
    }

    std::string folder_;
    std::string keyFolder_;
};

} // namespace

TEST(HoplineDigest, Md5DigestVectors) {
    EXPECT_STREQ("90E49AABDB6B167A8872806D6CFE61CE",
                 hl::md5Digest(SoString("abc"), SoString()).data());
    // Bytes below 0x10 lose their leading zero: de 05 d4 ... 01.
    EXPECT_STREQ("DE5D47480A8B820604572E015F7ED1",
                 hl::md5Digest(SoString("hello"), SoString()).data());
    // The same text with a key gives a different digest from the keyless one, so the key takes
    // part in it.
    EXPECT_STREQ("5D9F39A5A957DAE691408108239018",
                 hl::md5Digest(SoString("abc"), SoString("KEY")).data());
}

TEST(HoplineDigest, DigestsCompareExactly) {
    EXPECT_TRUE(hl::digestsEqual(SoString("ABC"), SoString("ABC")));
    EXPECT_FALSE(hl::digestsEqual(SoString("ABC"), SoString("ABD")));
    // Equality needs the same length and the same case: a prefix or a lower-cased copy does not
    // match.
    EXPECT_FALSE(hl::digestsEqual(SoString("ABC"), SoString("ABCD")));
    EXPECT_FALSE(hl::digestsEqual(SoString("abc"), SoString("ABC")));
}

TEST(HoplineDigest, RandomIdsAreUpperCaseHex) {
    const SoString first = hl::randomId();
    const SoString second = hl::randomId();
    EXPECT_TRUE(isIdText(first.data())) << first.data();
    EXPECT_NE(first, second);
}

TEST(HoplineDigest, SenderIdNamesThisProcess) {
    EXPECT_EQ("localhost:win" + std::to_string(::getpid()), hl::senderId().data());
}

TEST_F(HoplineIdsTest, FirstStartCreatesTheKeyWithTheUserIdOnly) {
    hl::initIds();
    const SoString user = hl::userId();
    EXPECT_TRUE(isIdText(user.data())) << user.data();
    // A first start on an empty store creates only the user id; the empty digest id is not cached,
    // since the value written below is seen by the next read.
    EXPECT_STREQ("", hl::digestId().data());
    EXPECT_TRUE(std::filesystem::exists(keyFolder_ + "/UserID"));
    EXPECT_FALSE(std::filesystem::exists(keyFolder_ + "/MD5ID"));
    // The digest key is then empty.
    EXPECT_EQ(hl::md5Digest(SoString("x"), SoString()), hl::userDigest(SoString("x")));
    // A digest id written later by another application is picked up.
    writeValue("MD5ID", "ABCDEF");
    EXPECT_STREQ("ABCDEF", hl::digestId().data());
    EXPECT_EQ(hl::md5Digest(SoString("x"), SoString("ABCDEF")), hl::userDigest(SoString("x")));
}

TEST_F(HoplineIdsTest, ExistingKeyIsOnlyRead) {
    writeValue("UserID", "1234ABCD");
    hl::initIds();
    EXPECT_STREQ("1234ABCD", hl::userId().data());
    // A missing value reads as empty and is not created, while an existing user id is taken as is
    // even though it is not 16 hex digits long.
    EXPECT_STREQ("", hl::registryId(hl::kIdsKey, "Other").data());
    EXPECT_FALSE(std::filesystem::exists(keyFolder_ + "/Other"));
    EXPECT_FALSE(std::filesystem::exists(keyFolder_ + "/MD5ID"));
}

TEST_F(HoplineIdsTest, OnlyIdsOfUpTo40CharactersAreCached) {
    // The 41-character value is returned but not cached, so BEEF is read back next; BEEF is short
    // enough to be cached, so CAFE written after it is no longer seen.
    writeValue("UserID", std::string(41, 'A'));
    hl::initIds();
    EXPECT_EQ(std::string(41, 'A'), hl::userId().data());
    writeValue("UserID", "BEEF");
    EXPECT_STREQ("BEEF", hl::userId().data());
    writeValue("UserID", "CAFE");
    EXPECT_STREQ("BEEF", hl::userId().data());
}

TEST_F(HoplineIdsTest, NothingIsWrittenWithoutRandomBytes) {
    // The randomness source yields nothing, so no id is made and the key folder is never created.
    const SoString id = hl::registryId(hl::kIdsKey, hl::kUserIdValue, [] { return SoString(); });
    EXPECT_STREQ("", id.data());
    EXPECT_FALSE(std::filesystem::exists(keyFolder_));
}

// Six children are forked one after another and each runs initIds at once on the same empty store,
// so their first starts can overlap; all must report one id.
TEST_F(HoplineIdsTest, ProcessesStartingTogetherShareOneUserId) {
    constexpr int kProcesses = 6;
    int pipes[kProcesses][2];
    pid_t children[kProcesses];
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_EQ(0, ::pipe(pipes[i]));
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            hl::initIds();
            const SoString id = hl::userId();
            // The child leaves through _exit so exit handlers inherited from the parent do not run
            // in it; its exit code says whether the whole id reached the pipe.
            const bool written = ::write(pipes[i][1], id.data(), id.length()) == id.length();
            ::_exit(written ? 0 : 1);
        }
        ::close(pipes[i][1]);
    }
    std::string first;
    for (int i = 0; i < kProcesses; ++i) {
        char buffer[64] = {};
        // One byte is held back so the zero-filled buffer stays terminated; the parent closed its
        // write ends, so a child that wrote nothing gives end of file rather than a hang.
        const ssize_t got = ::read(pipes[i][0], buffer, sizeof buffer - 1);
        ::close(pipes[i][0]);
        int status = 0;
        ASSERT_EQ(children[i], ::waitpid(children[i], &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string id(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        EXPECT_TRUE(isIdText(id)) << id;
        if (i == 0) {
            first = id;
        }
        EXPECT_EQ(first, id);
    }
}

TEST(HoplineSystem, UserLocaleFromTheEnvironment) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    // With LC_ALL and LC_MESSAGES cleared only LANG varies: the codeset is dropped and the rest
    // lower-cased, and both C and an empty LANG fall back to en_us.
    const struct {
        const char* lang;
        const char* locale;
    } cases[] = {{"de_DE.UTF-8", "de_de"}, {"ja", "ja"}, {"C", "en_us"}, {"", "en_us"}};
    for (const auto& c : cases) {
        ::setenv("LANG", c.lang, 1);
        EXPECT_STREQ(c.locale, hl::userLocale().data()) << c.lang;
    }
}

TEST(HoplineSystem, TimeStampAndHelpers) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // With TZ set to UTC, 3665 seconds is 1 h 1 min 5 s, hence 01:01:05.
    EXPECT_STREQ("01:01:05", hl::timeStamp(3665).data());
    EXPECT_STREQ("\\", hl::backslashText().data());
    EXPECT_TRUE(hl::fileExists("/"));
    EXPECT_FALSE(hl::fileExists("/no/such/entry/here"));
    EXPECT_FALSE(hl::fileExists(nullptr));
    EXPECT_EQ(nullptr, hl::procAddress(nullptr, "x"));
}
