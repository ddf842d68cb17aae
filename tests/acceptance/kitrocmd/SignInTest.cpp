// The automatic identity sign-in of KitroCmd: when it happens, what reaches the core library,
// and that it never stops a command or shows a secret.
#include "KitroCmdFixture.h"

#include <cstdlib>
#include <filesystem>

namespace kitrocmd_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An accounts file with one account and a defaultUsers entry mapping KitroCmd to that account's
// id. This is the setup in which the default-user branch of sign-in finds a token.
constexpr const char* kOneDefaultUser =
    R"({"accounts":[{"userId":"u-1","email":"ada@example.com","accessToken":"token-1",)"
    R"("tokenType":"bearer"}],"defaultUsers":{"KitroCmd":"u-1"}})";

class SignInTest : public KitroCmdTest {
protected:
    // The empty KTCL.debug file under tmp must exist before any run, since every test here reads
    // info-level lines from the tool's log.
    void SetUp() override {
        KitroCmdTest::SetUp();
        // Debug and info lines of the tool's log are wanted here.
        writeFile(root_ + "/tmp/KTCL.debug", "");
    }
    // Builds the arguments in a fixed order: /enable_logging info first, then the caller's extra
    // arguments, then the option and path. It expects exit 0 and no mention of the identity
    // library on standard output, so sign-in trouble must stay in the log. It returns standard
    // output for further checks.
    std::string install(const std::vector<std::string>& before, const std::string& option,
                        const std::string& path) {
        std::vector<std::string> arguments = {"/enable_logging", "info"};
        arguments.insert(arguments.end(), before.begin(), before.end());
        arguments.push_back(option);
        arguments.push_back(path);
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_THAT(result.out, Not(HasSubstr("Selvra")));
        return result.out;
    }
    // The file name's extension is chosen by callers because it decides whether /install_for_all
    // signs in.
    std::string hello(const std::string& fileName = "hello.qpak") {
        return package(fileName, kitroManifest("Hello", "1.0"));
    }
};

// The default user's token must reach the core library, which logs the received credentials and
// records the install as signed in.
TEST_F(SignInTest, TheDefaultUserIsSignedInForAnInstall) {
    writeFile(root_ + "/accounts.json", kOneDefaultUser);
    install({}, "/install", hello());
    EXPECT_THAT(toolLog(), HasSubstr("Selvra - fetchAccess token for default user"));
    EXPECT_THAT(coreLog(), HasSubstr("identity credentials received"));
    EXPECT_THAT(coreLog(), HasSubstr("installed Hello 1.0 for the current user, signed in"));
}

// With one account and no defaultUsers entry, the default-user lookup fails with status 3. The
// tool then falls back to the single account, and fetching that account's token must succeed.
TEST_F(SignInTest, TheOneAccountOnTheDeviceIsUsedWithoutADefaultUser) {
    writeFile(root_ + "/accounts.json",
              R"({"accounts":[{"userId":"u-9","email":"bo@example.com","accessToken":"t9",)"
              R"("tokenType":"bearer"}]})");
    install({}, "/install", hello());
    EXPECT_THAT(toolLog(), HasSubstr("Failed to fetch default user. Any accounts on the system? "
                                     "Status is 3"));
    EXPECT_THAT(toolLog(), HasSubstr("Selvra - fetchAccess token for the one user on the device"));
    EXPECT_THAT(toolLog(), Not(HasSubstr("Failed to fetch access token")));
}

// Two accounts and no default leave the choice open. The tool picks neither and fetches no token,
// yet the install still succeeds, unsigned.
TEST_F(SignInTest, SeveralAccountsFetchNoToken) {
    writeFile(root_ + "/accounts.json",
              R"({"accounts":[{"userId":"u-1","email":"a@x","accessToken":"t1","tokenType":"b"},)"
              R"({"userId":"u-2","email":"b@x","accessToken":"t2","tokenType":"b"}]})");
    install({}, "/install", hello());
    EXPECT_THAT(toolLog(), HasSubstr("Selvra - more than one user account - ask user which one"));
    // No token: nothing reached the core library.
    EXPECT_THAT(coreLog(), Not(HasSubstr("identity credentials received")));
    EXPECT_THAT(coreLog(), HasSubstr("installed Hello 1.0 for the current user, not signed in"));
}

// The library is copied under root_/shared/selvra so the test owns the file, its folder and the
// grandparent, and can change their modes. A load is expected only when neither group nor others
// may write any of the three levels. The one exception is a grandparent writable by all that
// carries the sticky bit. A symbolic link is judged by the file it points to.
TEST_F(SignInTest, TheIdentityLibraryIsLoadedOnlyFromFilesNobodyElseCanChange) {
    namespace fs = std::filesystem;
    writeFile(root_ + "/accounts.json", kOneDefaultUser);
    // KITRO_BIN_DIR names where the built library lies; when unset, the current folder is used.
    const char* binaries = std::getenv("KITRO_BIN_DIR");
    const std::string original =
        std::string(binaries != nullptr ? binaries : ".") + "/libSelvraLib.so";
    // Two folders above the library: the grandparent's mode varies too.
    const std::string grandparent = root_ + "/shared";
    const std::string folder = grandparent + "/selvra";
    const std::string library = folder + "/libSelvraLib.so";
    fs::create_directories(folder);
    fs::copy_file(original, library);
    fs::create_symlink(library, root_ + "/selvra-link.so");
    struct Case {
        std::string path;
        fs::perms folderMode;
        fs::perms fileMode;
        bool loaded;
        fs::perms grandparentMode = fs::perms::owner_all;
    };
    // closed is mode 0755 and file is 0644, the modes under which loading succeeds. Each refused
    // case adds group or others write permission at one level.
    const fs::perms closed = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
    const fs::perms file = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read;
    const std::vector<Case> cases = {
        {library, closed, file, true},
        // A link is followed to the file and its folder.
        {root_ + "/selvra-link.so", closed, file, true},
        {library, closed, file | fs::perms::others_write, false},
        {library, closed, file | fs::perms::group_write, false},
        {library, closed | fs::perms::others_write, file, false},
        {library, closed | fs::perms::group_write, file, false},
        // Whoever may write a folder higher up could swap the one below it.
        {library, closed, file, false, fs::perms::all},
        {library, closed, file, false, fs::perms::owner_all | fs::perms::group_write},
        // Others may add to a sticky folder but not rename or remove what is in it.
        {library, closed, file, true, fs::perms::all | fs::perms::sticky_bit},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path + " " +
                     std::to_string(static_cast<int>(testCase.grandparentMode)) + " " +
                     std::to_string(static_cast<int>(testCase.folderMode)) + " " +
                     std::to_string(static_cast<int>(testCase.fileMode)));
        fs::permissions(grandparent, testCase.grandparentMode);
        fs::permissions(folder, testCase.folderMode);
        fs::permissions(library, testCase.fileMode);
        // Each case repoints the settings at its path and deletes the previous log, so toolLog()
        // shows only this case's lines.
        writeSettings("selvra.library_path = " + testCase.path + "\n");
        fs::remove(root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log");
        install({}, "/install", hello());
        // A loaded library shows both as the absence of the load-failure line and as the presence
        // of the default-user fetch line, and both must match loaded.
        EXPECT_EQ(toolLog().find("Failed to load SelvraLib library") == std::string::npos,
                  testCase.loaded);
        EXPECT_EQ(toolLog().find("Selvra - fetchAccess token for default user") !=
                      std::string::npos,
                  testCase.loaded);
    }
}

// Inserting at size() - 1 places the clientSecrets member just before the closing brace of
// kOneDefaultUser. The first install has no secret in settings and must log fetch failure 6 while
// still succeeding. The second install supplies the secret through settings.
TEST_F(SignInTest, TheClientSecretComesFromTheSettingsAndIsNeverShown) {
    const std::string secret = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    writeFile(root_ + "/accounts.json",
              std::string(kOneDefaultUser)
                  .insert(std::string(kOneDefaultUser).size() - 1,
                          ",\"clientSecrets\":{\"production\":\"" + secret + "\"}"));
    // Without the configured secret the identity library refuses the token; the install goes on.
    std::string out = install({}, "/install", hello());
    EXPECT_THAT(toolLog(), HasSubstr("Failed to fetch access token for default user: 6"));

    writeSettings("selvra.client_secret.production = " + secret + "\n");
    out += install({}, "/install", hello());
    EXPECT_THAT(toolLog(), Not(HasSubstr(secret)));
    EXPECT_THAT(out, Not(HasSubstr(secret)));
    const std::string log = toolLog();
    // The log is kept across both installs. find equal to rfind means the failure line occurs
    // once, from the first install only.
    EXPECT_EQ(log.find("Failed to fetch access token"), log.rfind("Failed to fetch access token"));
}

TEST_F(SignInTest, TheStagingSecretIsUsedOutsideProduction) {
    const std::string secret = "11111111-2222-3333-4444-555555555555";
    writeFile(root_ + "/accounts.json",
              std::string(kOneDefaultUser)
                  .insert(std::string(kOneDefaultUser).size() - 1,
                          ",\"clientSecrets\":{\"staging\":\"" + secret + "\"}"));
    // The staging environment makes the tool read the staging secret from settings. The production
    // setting is deliberately wrong, so picking it would log a fetch failure.
    environment_["KITRO_CORE_ENVIRONMENT"] = "staging";
    writeSettings("selvra.client_secret.production = wrong\n"
                  "selvra.client_secret.staging = " +
                  secret + "\n");
    install({}, "/install", hello());
    EXPECT_THAT(toolLog(), Not(HasSubstr("Failed to fetch access token")));
    EXPECT_THAT(toolLog(), HasSubstr("Selvra - fetchAccess token for default user"));
}

// The install still exits 0 (checked inside install), and the core library records it as not
// signed in.
TEST_F(SignInTest, AMissingIdentityLibraryDoesNotStopTheInstall) {
    writeSettings("selvra.library_path = " + root_ + "/nowhere/libSelvraLib.so\n");
    install({}, "/install", hello());
    EXPECT_THAT(toolLog(), HasSubstr("Failed to load SelvraLib library"));
    EXPECT_THAT(coreLog(), HasSubstr("not signed in"));
}

// Sign-in is skipped when the full credential set is given on the command line, or when
// /install_for_all gets a file ending in lowercase .wdq. An uppercase .WDQ still signs in, so the
// suffix check is case-sensitive. A lone /accessToken does not skip sign-in.
TEST_F(SignInTest, WhenTheToolSignsIn) {
    // A missing library marks every attempt in the log.
    writeSettings("selvra.library_path = " + root_ + "/nowhere/libSelvraLib.so\n");
    struct Case {
        std::vector<std::string> before;
        std::string option;
        std::string fileName;
        bool signsIn;
    };
    const std::vector<std::string> credentials = {"/accessToken", "a", "/tokenType",         "b",
                                                  "/accountID",   "c", "/selvraProfileData", "d"};
    const std::vector<Case> cases = {
        {{}, "/install_for_all", "shared.wdq", false},
        {{}, "/install_for_all", "shared.WDQ", true},
        {{}, "/install_for_all", "shared.qpak", true},
        {credentials, "/install", "hello.qpak", false},
        {{"/accessToken", "a"}, "/install", "hello.qpak", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fileName + (testCase.before.empty() ? "" : " with credentials"));
        // Removing the log first means a load-failure line can only come from this case's sign-in
        // attempt.
        std::filesystem::remove(root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log");
        install(testCase.before, testCase.option, hello(testCase.fileName));
        EXPECT_EQ(toolLog().find("Failed to load SelvraLib library") != std::string::npos,
                  testCase.signsIn);
    }
}

// Three commands run in one invocation, yet the default-user fetch line must appear exactly once,
// which find equal to rfind proves. The exit code is not checked here.
TEST_F(SignInTest, OnlyTheFirstCommandWithoutCredentialsSignsIn) {
    writeFile(root_ + "/accounts.json", kOneDefaultUser);
    run({"/install", hello(), "/remove", "Hello", "/remove_for_all", "Hello"});
    const std::string log = toolLog();
    const std::string line = "Selvra - fetchAccess token for default user";
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_EQ(log.find(line), log.rfind(line));
}

} // namespace
} // namespace kitrocmd_test
