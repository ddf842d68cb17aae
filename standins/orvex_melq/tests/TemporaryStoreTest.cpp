// The test fixture itself: it points the library at a private store, fills it in the shapes the
// directory reads, and leaves the environment and the disk as it found them.
#include "SessionTestSupport.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvex_melq::test {
namespace {

using fixture::TemporaryStore;

// A previous store path is set first so the test can check that the fixture restores it; the
// second, unnamed store then checks that an unset variable stays unset.
TEST(TemporaryStore, PointsTheLibraryAtAPrivateStoreAndCleansUp) {
    setenv(ORVEX_MELQ_STORE_ENV, "/previous/store.sqlite", 1);
    std::string folder;
    {
        TemporaryStore store;
        // The folder name is kept outside the scope because the store object no longer exists when
        // its removal is checked.
        folder = store.folder();
        EXPECT_EQ(std::string(std::getenv(ORVEX_MELQ_STORE_ENV)), store.path());
        // Opening a session while the store exists shows that the library accepts the private
        // store path.
        PcdSession session;
        EXPECT_NE(session.handle(), nullptr);
    }
    EXPECT_STREQ(std::getenv(ORVEX_MELQ_STORE_ENV), "/previous/store.sqlite");
    EXPECT_FALSE(std::filesystem::exists(folder));
    unsetenv(ORVEX_MELQ_STORE_ENV);
    { TemporaryStore store; }
    EXPECT_EQ(std::getenv(ORVEX_MELQ_STORE_ENV), nullptr);
}

TEST(TemporaryStore, EntriesAndProductsInTheDirectorysDomain) {
    TemporaryStore store;
    store.addApplicationEntry("tavrel-10.0", {{"Path", "/opt/t"}, {"IsShellTool", "TRUE"}});
    store.addApplicationEntry("bare-1.0", {});
    store.addProduct("{P}", {{"HoplineCode", "/orvex/hopline/tavrel-10.0"}}, "/opt/t/t.exe");

    PcdSession session;
    const char** list = nullptr;
    ASSERT_EQ(pcdGetDomainDataSubdomains(session.handle(), fixture::kDirectoryDomain, &list),
              ORVEX_MELQ_OK);
    // The two application entries come back under the "/orvex/hopline/" prefix, in the order they
    // were added, before the product key.
    EXPECT_EQ(texts(list), (std::vector<std::string>{"/orvex/hopline/tavrel-10.0",
                                                     "/orvex/hopline/bare-1.0", "{P}"}));
    ASSERT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/orvex/hopline/tavrel-10.0", &list),
              ORVEX_MELQ_OK);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"Path", "IsShellTool"}));
    ASSERT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/orvex/hopline/bare-1.0", &list),
              ORVEX_MELQ_OK);
    // An entry added with no fields still appears as a subdomain but has an empty key list.
    EXPECT_EQ(texts(list), std::vector<std::string>{});
    char path[64];
    // The size passes the buffer's capacity, 64 bytes, into the call.
    uint32_t size = sizeof path;
    ASSERT_EQ(pdbGetAppLaunchPath("{P}", path, &size), ORVEX_MELQ_OK);
    EXPECT_STREQ(path, "/opt/t/t.exe");
}

} // namespace
} // namespace orvex_melq::test
