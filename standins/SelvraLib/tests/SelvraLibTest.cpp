// The identity library as a program uses it: loaded by absolute path, functions found by name,
// accounts from a private accounts file.
#include "SelvraLib/SelvraLib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TokenReply {
    int calls = 0;
    int32_t status = -1;
    std::string text;
};
TokenReply g_reply;

void onToken(int32_t status, const char* reply) {
    ++g_reply.calls;
    g_reply.status = status;
    g_reply.text = reply ? reply : "";
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

const char* kOneDefaultUser = R"({
    "accounts": [
        {"userId": "u-1", "email": "ada@example.com", "accessToken": "token-1"},
        {"userId": "u-2", "email": "bob@example.com", "accessToken": "token-2",
         "tokenType": "mac"}],
    "defaultUsers": {"KitroCmd": "u-1"}})";

class SelvraLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binDir = std::getenv("KITRO_BIN_DIR");
        ASSERT_NE(binDir, nullptr) << "KITRO_BIN_DIR is not set";
        library_ = ::dlopen((fs::path(binDir) / "libSelvraLib.so").c_str(), RTLD_NOW);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        createRef = find<Selvra_createRefFunction>("Selvra_createRef");
        releaseRef = find<Selvra_releaseRefFunction>("Selvra_releaseRef");
        fetchDefaultUser = find<Selvra_fetchDefaultUserInfoForClientIdFunction>(
            "Selvra_fetchDefaultUserInfoForClientId");
        fetchAccounts = find<Selvra_fetchAccountsFunction>("Selvra_fetchAccounts");
        fetchAccessToken = find<Selvra_fetchAccessTokenFunction>("Selvra_fetchAccessToken");
        releaseData = find<Selvra_releaseDataFunction>("Selvra_releaseData");

        std::string pattern = (fs::temp_directory_path() / "selvra-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        accountsFile_ = folder_ / "accounts.json";
        ::setenv("SELVRA_ACCOUNTS_FILE", accountsFile_.c_str(), 1);
        g_reply = TokenReply{};
        ref_ = createRef(&requestId_, 1);
        ASSERT_NE(ref_, nullptr);
    }

    void TearDown() override {
        if (ref_ != nullptr) {
            EXPECT_EQ(releaseRef(&ref_), SELVRA_OK);
            EXPECT_EQ(ref_, nullptr);
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        if (library_ != nullptr) {
            ::dlclose(library_);
        }
    }

    template <typename Function>
    Function find(const char* name) {
        void* symbol = ::dlsym(library_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Function>(symbol);
    }

    void writeAccounts(const std::string& json) { std::ofstream(accountsFile_) << json; }

    // Calls a text-returning function and releases what it gave; empty text on failure.
    int32_t fetchText(Selvra_fetchAccountsFunction fetch, std::string& text) {
        char* data = nullptr;
        const int32_t status = fetch(ref_, "KitroCmd", &data);
        text = data ? data : "";
        if (data != nullptr) {
            EXPECT_EQ(releaseData(ref_, 0, &data), SELVRA_OK);
            EXPECT_EQ(data, nullptr);
        }
        return status;
    }

    int32_t token(const char* userId, const char* secret = "secret") {
        return fetchAccessToken(ref_, "KitroCmd", secret, userId, "", "openid,piip_read", onToken);
    }

    void* library_ = nullptr;
    Selvra_createRefFunction createRef = nullptr;
    Selvra_releaseRefFunction releaseRef = nullptr;
    Selvra_fetchDefaultUserInfoForClientIdFunction fetchDefaultUser = nullptr;
    Selvra_fetchAccountsFunction fetchAccounts = nullptr;
    Selvra_fetchAccessTokenFunction fetchAccessToken = nullptr;
    Selvra_releaseDataFunction releaseData = nullptr;
    fs::path folder_;
    fs::path accountsFile_;
    SelvraRequestId requestId_{"3f1c9a52-8e4b-4d2a-9c1e-0b7a6d5e4f31"};
    SelvraRef ref_ = nullptr;
};

} // namespace

TEST_F(SelvraLibTest, DefaultUserThenTokenThroughTheCallback) {
    writeAccounts(kOneDefaultUser);
    std::string user;
    ASSERT_EQ(fetchText(fetchDefaultUser, user), SELVRA_OK);
    EXPECT_EQ(user, "<UserInfo><UserID>u-1</UserID><Email>ada@example.com</Email></UserInfo>");

    EXPECT_EQ(token("u-1"), SELVRA_OK);
    EXPECT_EQ(g_reply.calls, 1);
    EXPECT_EQ(g_reply.status, SELVRA_OK);
    EXPECT_EQ(g_reply.text, R"({"access_token":"token-1","token_type":"bearer","expires_in":3600,)"
                            R"("email":"ada@example.com","user_id":"u-1",)"
                            R"("scope":"openid,piip_read"})");
}

TEST_F(SelvraLibTest, AccountsListOneUserDataPerAccount) {
    writeAccounts(kOneDefaultUser);
    std::string accounts;
    ASSERT_EQ(fetchText(fetchAccounts, accounts), SELVRA_OK);
    EXPECT_EQ(occurrences(accounts, "<UserData"), 2u);
    EXPECT_NE(accounts.find("<UserID>u-2</UserID>"), std::string::npos);

    EXPECT_EQ(token("u-2"), SELVRA_OK);
    EXPECT_NE(g_reply.text.find(R"("token_type":"mac")"), std::string::npos);
}

TEST_F(SelvraLibTest, NoDefaultUserAndNoAccounts) {
    std::string text;
    EXPECT_EQ(fetchText(fetchDefaultUser, text), SELVRA_E_NO_DEFAULT_USER);
    EXPECT_EQ(fetchText(fetchAccounts, text), SELVRA_E_NO_ACCOUNTS);

    writeAccounts(R"({"accounts": [{"userId": "solo", "accessToken": "t"}],
                      "defaultUsers": {"OtherClient": "solo"}})");
    EXPECT_EQ(fetchText(fetchDefaultUser, text), SELVRA_E_NO_DEFAULT_USER);
    ASSERT_EQ(fetchText(fetchAccounts, text), SELVRA_OK);
    EXPECT_EQ(occurrences(text, "<UserData"), 1u);
}

TEST_F(SelvraLibTest, MalformedAccountsFile) {
    std::string text;
    for (const char* json : {"not json", R"({"accounts": [{"email": "no id"}]})",
                             R"({"accounts": [{"userId": 5, "accessToken": "t"}]})"}) {
        writeAccounts(json);
        EXPECT_EQ(fetchText(fetchAccounts, text), SELVRA_E_ACCOUNTS_FILE) << json;
        EXPECT_EQ(token("u-1"), SELVRA_E_ACCOUNTS_FILE) << json;
    }
}

TEST_F(SelvraLibTest, UnknownOrEmptyUserGetsNoToken) {
    writeAccounts(kOneDefaultUser);
    for (const char* userId : {"", "u-9"}) {
        g_reply = TokenReply{};
        EXPECT_EQ(token(userId), SELVRA_E_UNKNOWN_USER);
        EXPECT_EQ(g_reply.calls, 1);
        EXPECT_EQ(g_reply.status, SELVRA_E_UNKNOWN_USER);
        EXPECT_EQ(g_reply.text.find("access_token"), std::string::npos);
    }
}

TEST_F(SelvraLibTest, ClientSecretMustMatchTheReferencesEnvironment) {
    writeAccounts(R"({"accounts": [{"userId": "u-1", "accessToken": "t"}],
                      "clientSecrets": {"production": "prod-secret", "staging": "stage-secret"}})");
    EXPECT_EQ(token("u-1", "stage-secret"), SELVRA_E_CLIENT_REJECTED);
    EXPECT_NE(g_reply.text.find("\"error\""), std::string::npos);
    EXPECT_EQ(token("u-1", "prod-secret"), SELVRA_OK);

    SelvraRef staging = createRef(&requestId_, 0);
    ASSERT_NE(staging, nullptr);
    EXPECT_EQ(fetchAccessToken(staging, "KitroCmd", "stage-secret", "u-1", "", "openid", onToken),
              SELVRA_OK);
    EXPECT_EQ(releaseRef(&staging), SELVRA_OK);
}

TEST_F(SelvraLibTest, InvalidArgumentsAndStaleReferences) {
    SelvraRequestId empty{""};
    EXPECT_EQ(createRef(nullptr, 1), nullptr);
    EXPECT_EQ(createRef(&empty, 1), nullptr);

    char* data = nullptr;
    EXPECT_EQ(fetchAccounts(ref_, nullptr, &data), SELVRA_E_INVALID_ARGUMENT);
    EXPECT_EQ(releaseData(ref_, 1, &data), SELVRA_E_INVALID_ARGUMENT);
    EXPECT_EQ(fetchAccessToken(ref_, "KitroCmd", "s", "u", "", "openid", nullptr),
              SELVRA_E_INVALID_ARGUMENT);

    SelvraRef stale = ref_;
    ASSERT_EQ(releaseRef(&ref_), SELVRA_OK);
    EXPECT_EQ(releaseRef(&stale), SELVRA_E_INVALID_ARGUMENT);
    EXPECT_EQ(fetchAccounts(stale, "KitroCmd", &data), SELVRA_E_INVALID_ARGUMENT);
    EXPECT_EQ(data, nullptr);
}
