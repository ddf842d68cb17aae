// What the automatic sign-in hands to the core library: the token reply's values when a token
// was obtained, nothing at all otherwise, and then a later command may still sign in.
#include "ToolWorld.h"

#include <gmock/gmock.h>

namespace kitrocmd_unit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kDefaultUser =
    R"({"accounts":[{"userId":"u-1","email":"ada@example.com","accessToken":"token-1",)"
    R"("tokenType":"bearer"}],"defaultUsers":{"KitroCmd":"u-1"})";

class SignInBoundaryTest : public ToolWorld {
protected:
    // Installs twice in one run, recording every call of KitroSetSelvraCredentials (one line of
    // the four texts joined by "|") before the core library gets it.
    std::vector<std::string> credentialsOfTwoInstalls() {
        const std::string record = root_ + "/credentials.txt";
        const ToolRun result =
            run({"/enable_logging", "info", "/install", package("a.qpak", "Alpha", "1.0"),
                 "/install", package("b.qpak", "Beta", "1.0")},
                [record](KitroCoreCalls& calls) {
                    calls.KitroSetSelvraCredentials = [record](const char* token, const char* type,
                                                               const char* account,
                                                               const char* profile) {
                        std::string line =
                            std::string(token) + "|" + type + "|" + account + "|" + profile + "\n";
                        writeFile(record, readFile(record) + line);
                        return ::KitroSetSelvraCredentials(token, type, account, profile);
                    };
                });
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return linesOf(readFile(record));
    }
};

TEST_F(SignInBoundaryTest, TheTokenReplyReachesTheCoreLibraryOnce) {
    writeFile(root_ + "/accounts.json", std::string(kDefaultUser) + "}");
    EXPECT_THAT(credentialsOfTwoInstalls(),
                ElementsAre("token-1|bearer|ada@example.com|{\"access_token\":\"token-1\","
                            "\"token_type\":\"bearer\",\"expires_in\":3600,\"email\":"
                            "\"ada@example.com\",\"user_id\":\"u-1\",\"scope\":\"openid,cirrova,"
                            "sao.Belvane_USER,piip_read\"}"));
    EXPECT_THAT(readFile(root_ + "/core.log"), HasSubstr("installed Beta 1.0 for the current "
                                                         "user, signed in"));
}

TEST_F(SignInBoundaryTest, WithoutATokenNothingReachesTheCoreLibraryAndLaterCommandsTryAgain) {
    struct Case {
        std::string name;
        std::string accounts; // empty: no accounts file
        std::string settings;
    };
    const std::vector<Case> cases = {
        {"no accounts file", "", ""},
        {"several accounts and no default",
         R"({"accounts":[{"userId":"u-1","email":"a@x","accessToken":"t1","tokenType":"b"},)"
         R"({"userId":"u-2","email":"b@x","accessToken":"t2","tokenType":"b"}]})",
         ""},
        {"wrong client secret",
         std::string(kDefaultUser) +
             R"(,"clientSecrets":{"production":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}})",
         "selvra.client_secret.production = 11111111-2222-3333-4444-555555555555\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::remove((root_ + "/accounts.json").c_str());
        if (!testCase.accounts.empty()) {
            writeFile(root_ + "/accounts.json", testCase.accounts);
        }
        writeFile(root_ + "/kitro.properties", testCase.settings);
        writeFile(root_ + "/tmp/KTCL.debug", "");
        std::remove((root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log").c_str());
        EXPECT_THAT(credentialsOfTwoInstalls(), IsEmpty());
        // Both installs asked for a token: the first failure did not block the second.
        const std::string log = toolLog();
        const std::string asking = "Fetching Default Selvra User";
        ASSERT_NE(log.find(asking), std::string::npos);
        EXPECT_NE(log.find(asking), log.rfind(asking));
    }
}

} // namespace
} // namespace kitrocmd_unit
