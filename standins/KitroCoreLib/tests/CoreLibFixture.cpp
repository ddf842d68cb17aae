/*
 * Gives each test its own library session in a fresh temporary folder. SetUp makes the folder,
 * points the library's store, feed and log variables into it and calls KitroInit; TearDown calls
 * KitroTerminate and then deletes the folder. The helpers each wrap one C call and turn a failing
 * status into a test failure. They still return the handle or state they read, which stays -1 when
 * the call did not write it.
 */
#include "CoreLibFixture.h"

#include "KitroCoreTestKit/PackageWriter.h"

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Getter = int32_t (*)(int32_t, uint32_t, char*, uint32_t*);

// Asks the getter for the size with a null buffer, then fills a buffer of exactly that size. The
// text is taken up to its first null, so the size counts the terminator: 6 for "Sized". A size of
// 0 leaves the buffer empty and gives an empty string without reading data().
std::string readText(Getter getter, int32_t handle) {
    uint32_t size = 0;
    EXPECT_EQ(getter(handle, 0, nullptr, &size), KITRO_OK);
    std::vector<char> buffer(size);
    EXPECT_EQ(getter(handle, size, buffer.data(), &size), KITRO_OK);
    return buffer.empty() ? std::string() : std::string(buffer.data());
}

} // namespace

void CoreLibTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "kitro-core-test-XXXXXX").string();
    // mkdtemp creates the folder and rewrites the trailing XXXXXX in place, so pattern then holds
    // the real folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    userStore_ = root_ / "user";
    allUsersStore_ = root_ / "all-users";
    feed_ = root_ / "feed";
    log_ = root_ / "core.log";
    fs::create_directories(root_ / "packages");
    ::setenv("KITRO_CORE_USER_STORE", userStore_.c_str(), 1);
    ::setenv("KITRO_CORE_ALL_USERS_STORE", allUsersStore_.c_str(), 1);
    ::setenv("KITRO_CORE_FEED", feed_.c_str(), 1);
    ::setenv("KITRO_CORE_LOG", log_.c_str(), 1);
    // KitroInit fills context_, and installPart and the other part accessors point into it at
    // fixed offsets.
    ASSERT_EQ(KitroInit("en_US", "ZQ", "KitroCmd", "7.9.0", context_), KITRO_OK);
}

void CoreLibTest::TearDown() {
    EXPECT_EQ(KitroTerminate(), KITRO_OK);
    // The error_code overload keeps remove_all from throwing when the folder is already partly
    // gone.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::string CoreLibTest::packageFile(const std::string& fileName, const std::string& manifest) {
    const fs::path file = root_ / "packages" / fileName;
    kitro_core_testkit::writePackage(file, manifest);
    return file.string();
}

std::string CoreLibTest::package(const std::string& name, const std::string& version) {
    return packageFile(name + "-" + version + ".qpak",
                       kitro_core_testkit::manifestJson(name, version));
}

int32_t CoreLibTest::install(const std::string& packagePath) {
    int32_t handle = -1;
    EXPECT_EQ(KitroInstallExtension(packagePath.c_str(), installPart(), &handle), KITRO_OK);
    return handle;
}

int32_t CoreLibTest::handleOf(const std::string& name) {
    int32_t handle = -1;
    EXPECT_EQ(KitroGetExtensionHandleByName(name.c_str(), &handle), KITRO_OK);
    return handle;
}

std::string CoreLibTest::nameOf(int32_t handle) {
    return readText(KitroGetExtensionName, handle);
}

std::string CoreLibTest::versionOf(int32_t handle) {
    return readText(KitroGetExtensionVersion, handle);
}

int32_t CoreLibTest::stateOf(int32_t handle) {
    int32_t state = -1;
    EXPECT_EQ(KitroGetExtensionStatus(handle, &state), KITRO_OK);
    return state;
}
