// The messaging form of the directory is used by several threads at once: look-ups on some,
// refreshes after store changes on another.
#include "DirectoryTestSupport.h"

#include "Directory/PCDConnector.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace directory_test {
namespace {

TEST(ConcurrentDirectory, LookUpsStayConsistentWhileTheStoreChangesAndRefreshes) {
    orvex_melq::fixture::TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    VoObjects::Hopline::PCDConnector directory("kitro-7.0", true, 1);
    ASSERT_TRUE(directory.isLoaded());

    constexpr int kChanges = 12;
    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // kitro-7.0 is in every version of the store.
                if (std::string(directory.targetPath("kitro-7.0").data()) != "/opt/kitro") {
                    ++wrongAnswers;
                }
                const int32_t count = directory.targetCount();
                for (int32_t i = 0; i < count; ++i) {
                    directory.messageDigest(directory.targetSpecifier(i).data());
                }
            }
        });
    }
    for (int change = 0; change < kChanges; ++change) {
        store.addApplicationEntry("app" + std::to_string(change) + "-1.0",
                                  {{"Path", "/opt/app" + std::to_string(change)}});
        // False when a reader's reload already saw this change.
        directory.refresh(false);
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(directory.targetCount(), kChanges + 1);
}

} // namespace
} // namespace directory_test
