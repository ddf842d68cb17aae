// An upgrade that fails or dies half way never loses the installed extension, and work folders
// that dead processes left behind are finished or rolled back when the store is next opened.
#include "ExtensionStore.h"
#include "KitroCoreTestKit/PackageWriter.h"
#include "Package.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace kitro_core;

namespace {

class StoreRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kitro-store-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        root_ = folder_ / "store";
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void install(ExtensionStore& store, const std::string& name, const std::string& version) {
        const fs::path file = folder_ / (name + "-" + version + ".qpak");
        kitro_core_testkit::writePackage(file, kitro_core_testkit::manifestJson(name, version));
        Package package(file);
        store.install(package, true);
    }

    // The version of the extension that a freshly opened store finds, "" when none.
    std::string installedVersion(const std::string& name) const {
        const ExtensionStore store(root_, Scope::CurrentUser);
        const auto found = store.find(name);
        return found ? found->manifest.version : "";
    }

    // Every name in the store folder, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // An extension folder as an install leaves it, made in a store of its own (opening this
    // store would clean up the fixture) and moved to `where`.
    void makeExtensionAt(const std::string& name, const std::string& version,
                         const fs::path& where) {
        ExtensionStore scratch(folder_ / "scratch", Scope::CurrentUser);
        install(scratch, name, version);
        fs::create_directories(where.parent_path());
        fs::rename(scratch.root() / name, where);
    }

    fs::path folder_;
    fs::path root_;
};

// A rename that fails whenever `shouldFail` says so, and works otherwise.
ExtensionStore::RenameFolder
failingRename(std::function<bool(const fs::path& from, const fs::path& to)> shouldFail) {
    return [shouldFail](const fs::path& from, const fs::path& to) {
        if (shouldFail(from, to)) {
            throw fs::filesystem_error("injected rename failure", from, to,
                                       std::make_error_code(std::errc::io_error));
        }
        fs::rename(from, to);
    };
}

bool isStaging(const fs::path& path) {
    return path.filename().string().rfind(".staging-", 0) == 0;
}

TEST_F(StoreRecoveryTest, AFailedUpgradePutsTheOldVersionBack) {
    ExtensionStore store(root_, Scope::CurrentUser);
    install(store, "Hello", "1.0");
    store.setRenameFolder(
        failingRename([](const fs::path& from, const fs::path&) { return isStaging(from); }));
    EXPECT_THROW(install(store, "Hello", "2.0"), fs::filesystem_error);
    EXPECT_EQ(installedVersion("Hello"), "1.0");
    EXPECT_EQ(entries(), (std::vector<std::string>{".lock", "Hello"}));
}

TEST_F(StoreRecoveryTest, AnOldVersionThatCannotBePutBackIsRestoredAtTheNextOpen) {
    ExtensionStore store(root_, Scope::CurrentUser);
    install(store, "Hello", "1.0");
    const fs::path live = root_ / "Hello";
    store.setRenameFolder(
        failingRename([live](const fs::path&, const fs::path& to) { return to == live; }));
    EXPECT_THROW(install(store, "Hello", "2.0"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(live));

    EXPECT_EQ(installedVersion("Hello"), "1.0");
    EXPECT_EQ(entries(), (std::vector<std::string>{".lock", "Hello"}));
}

TEST_F(StoreRecoveryTest, OpeningFinishesOrRollsBackWhatADeadProcessLeft) {
    // Killed between the two renames of an upgrade: the old copy aside, no live copy.
    makeExtensionAt("Hello", "1.0", root_ / ".aside-k1ll3d" / "Hello");
    fs::create_directories(root_ / ".staging-k1ll3d" / "content");
    // Killed while deleting the old copy after the new one was in place.
    makeExtensionAt("World", "1.0", root_ / ".aside-l4t3r0" / "World");
    makeExtensionAt("World", "2.0", root_ / "World");
    // Killed during extraction, and during a remove.
    std::ofstream(root_ / ".staging-3xtr4c" / "half.bin") << "partial";
    makeExtensionAt("Gone", "1.0", root_ / ".trash-r3m0v3" / "old");

    EXPECT_EQ(installedVersion("Hello"), "1.0");
    EXPECT_EQ(installedVersion("World"), "2.0");
    EXPECT_EQ(installedVersion("Gone"), "");
    EXPECT_EQ(entries(), (std::vector<std::string>{".lock", "Hello", "World"}));
}

TEST_F(StoreRecoveryTest, AStagingFolderOfALiveProcessIsKept) {
    fs::create_directories(root_ / ".staging-b u5y0");
    // This test is the live process: it holds the store's lock, as an install does throughout.
    const int lock = ::open((root_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_EQ(installedVersion("Any"), "");
    EXPECT_TRUE(fs::exists(root_ / ".staging-b u5y0"));

    ::close(lock);
    EXPECT_EQ(installedVersion("Any"), "");
    EXPECT_FALSE(fs::exists(root_ / ".staging-b u5y0"));
}

TEST_F(StoreRecoveryTest, AChangeCleansUpFirstWhenTheOpenCouldNot) {
    ExtensionStore store(root_, Scope::CurrentUser);
    makeExtensionAt("Hello", "1.0", root_ / ".aside-k1ll3d" / "Hello");
    install(store, "Other", "1.0");
    EXPECT_EQ(entries(), (std::vector<std::string>{".lock", "Hello", "Other"}));
    EXPECT_EQ(installedVersion("Hello"), "1.0");
}

} // namespace
