// Install, enable, disable and remove through the C interface, as the command-line tool calls
// them, and the errors it reports.
#include "CoreLibFixture.h"

#include "KitroCoreTestKit/PackageWriter.h"

#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using kitro_core_testkit::manifestJson;

namespace {

// Zip writers refuse entry names that climb out of their folder, so write a harmless name of
// the same length and patch it in the archive's bytes (the checksums cover content only).
void writeZipWithEscapingEntry(const fs::path& file) {
    // "XX/outside.txt" has the same length as "../outside.txt", so patching it keeps every offset
    // and size in the archive valid.
    kitro_core_testkit::writeZip(
        file, {{"manifest.json", manifestJson("Escape", "1")}, {"XX/outside.txt", "x"}});
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The name sits in both the local header and the central directory, so every occurrence is
    // patched. The search resumes at the patched spot, which no longer matches, so it moves on to
    // the next copy.
    for (size_t at = bytes.find("XX/outside.txt"); at != std::string::npos;
         at = bytes.find("XX/outside.txt", at)) {
        bytes.replace(at, 2, "..");
    }
    // trunc overwrites the file written by writeZip with the patched bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// A fresh install comes back enabled, with its content unpacked under the user store and its name
// resolving to the same handle.
TEST_F(CoreLibTest, InstallDisableEnableRemoveRoundTrip) {
    const int32_t handle = install(package("Hello World", "1.2.0"));
    ASSERT_GT(handle, 0);
    EXPECT_EQ(nameOf(handle), "Hello World");
    EXPECT_EQ(versionOf(handle), "1.2.0");
    EXPECT_EQ(stateOf(handle), KITRO_EXTENSION_ENABLED);
    EXPECT_TRUE(fs::exists(userStore_ / "Hello World" / "content" / "README.txt"));
    EXPECT_EQ(handleOf("Hello World"), handle);

    EXPECT_EQ(KitroDisableExtension(handle, disablePart()), KITRO_OK);
    EXPECT_EQ(stateOf(handle), KITRO_EXTENSION_DISABLED);
    EXPECT_EQ(KitroEnableExtension(handle, enablePart()), KITRO_OK);
    EXPECT_EQ(stateOf(handle), KITRO_EXTENSION_ENABLED);

    // Removal deletes the extension's folder. The handle then no longer resolves: the name lookup
    // fails and leaves its output untouched at -1, and a second remove of the same handle reports
    // not installed.
    EXPECT_EQ(KitroRemoveExtension(handle, removePart()), KITRO_OK);
    EXPECT_FALSE(fs::exists(userStore_ / "Hello World"));
    int32_t missing = -1;
    EXPECT_EQ(KitroGetExtensionHandleByName("Hello World", &missing), KITRO_E_NOT_INSTALLED);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(KitroRemoveExtension(handle, removePart()), KITRO_E_NOT_INSTALLED);
}

// The session is ended and restarted inside the test, so the disabled state here must be read back
// from the store. TearDown then terminates this second session.
TEST_F(CoreLibTest, StateSurvivesANewSession) {
    const int32_t handle = install(package("Persisted", "1.0"));
    ASSERT_EQ(KitroDisableExtension(handle, disablePart()), KITRO_OK);
    ASSERT_EQ(KitroTerminate(), KITRO_OK);
    ASSERT_EQ(KitroInit("en_US", "ZQ", "KitroCmd", "7.9.0", context_), KITRO_OK);
    EXPECT_EQ(stateOf(handleOf("Persisted")), KITRO_EXTENSION_DISABLED);
}

// A null buffer reports the size even with 128 given as its length: 6 is the five letters of
// "Sized" plus the terminator.
TEST_F(CoreLibTest, SizeQueryThenFill) {
    const int32_t handle = install(package("Sized", "10.0.1"));
    uint32_t size = 0;
    ASSERT_EQ(KitroGetExtensionName(handle, 128, nullptr, &size), KITRO_OK);
    EXPECT_EQ(size, 6u);

    // A 5-byte buffer is refused and left untouched, while size still reports the 6 bytes needed.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(KitroGetExtensionName(handle, sizeof small, small, &size), KITRO_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(small[0], 'x');

    char exact[6];
    ASSERT_EQ(KitroGetExtensionName(handle, sizeof exact, exact, &size), KITRO_OK);
    EXPECT_STREQ(exact, "Sized");
    // "10.0.1" needs 7 bytes. Without a place for the size, the call is refused even as a pure
    // query.
    ASSERT_EQ(KitroGetExtensionVersion(handle, 0, nullptr, &size), KITRO_OK);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(KitroGetExtensionVersion(handle, 0, nullptr, nullptr), KITRO_E_INVALID_ARGUMENT);
}

// The record is read at raw byte offsets (4, 516, 1828, 8380, 8636) as well as through field
// names, so moving a field breaks this test.
TEST_F(CoreLibTest, MetadataRecordAtTheOffsetsTheToolReads) {
    const int32_t handle =
        install(packageFile("meta.qpak", R"({"name": "Meta", "version": "2.0", "id": "com.x.meta",
            "storeName": "Example Store",
            "product": {"name": "KTZQ", "displayName": "Kitro ZQ", "version": "7.0"}})"));
    // Disabling first makes the enabled flag 0, which tells it apart from the 1 a fresh install
    // would give.
    ASSERT_EQ(KitroDisableExtension(handle, disablePart()), KITRO_OK);
    KitroExtensionMetadata metadata;
    ASSERT_EQ(KitroGetExtensionMetadataStruct(handle, &metadata), KITRO_OK);
    const char* bytes = reinterpret_cast<const char*>(&metadata);
    EXPECT_STREQ(bytes + 4, "Meta");
    EXPECT_STREQ(bytes + 516, "2.0");
    int32_t enabled;
    // memcpy reads the int out of the byte view without casting the char pointer.
    std::memcpy(&enabled, bytes + 1828, sizeof enabled);
    EXPECT_EQ(enabled, 0);
    EXPECT_STREQ(bytes + 8380, "com.x.meta");
    EXPECT_STREQ(bytes + 8636, "Example Store");
    // The display name and the product version combine into the "(ver …)" form.
    EXPECT_STREQ(metadata.productDisplayName, "Kitro ZQ (ver 7.0)");
    EXPECT_EQ(metadata.allUsers, 0);
}

// Reinstalling a disabled extension keeps its handle, takes the new version and comes back
// enabled.
TEST_F(CoreLibTest, ReinstallReplacesTheInstalledVersion) {
    const int32_t first = install(package("Twice", "1.0"));
    ASSERT_EQ(KitroDisableExtension(first, disablePart()), KITRO_OK);
    const int32_t second = install(package("Twice", "1.1"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(versionOf(second), "1.1");
    EXPECT_EQ(stateOf(second), KITRO_EXTENSION_ENABLED);
}

// An install for all users lands in the all-users store and is marked allUsers 1. It is removed by
// name, not by handle, and a second removal reports not installed.
TEST_F(CoreLibTest, InstallForAllUsers) {
    ASSERT_EQ(KitroInstallExtensionForAll(package("Shared", "1.0").c_str(), installPart()),
              KITRO_OK);
    EXPECT_TRUE(fs::exists(allUsersStore_ / "Shared" / "manifest.json"));
    KitroExtensionMetadata metadata;
    ASSERT_EQ(KitroGetExtensionMetadataStruct(handleOf("Shared"), &metadata), KITRO_OK);
    EXPECT_EQ(metadata.allUsers, 1);

    EXPECT_EQ(KitroRemoveExtensionForAll("Shared", removePart()), KITRO_OK);
    EXPECT_FALSE(fs::exists(allUsersStore_ / "Shared"));
    EXPECT_EQ(KitroRemoveExtensionForAll("Shared", removePart()), KITRO_E_NOT_INSTALLED);
}

// A manifest with "allUsers": false makes the all-users install fail with -424 and write nothing,
// yet the same package still installs for the current user. The .wdq name is accepted too.
TEST_F(CoreLibTest, PackageThatRefusesAllUsersGives424AndInstallsPerUser) {
    const std::string path =
        packageFile("personal.wdq", R"({"name": "Personal", "version": "1", "allUsers": false})");
    EXPECT_EQ(KitroInstallExtensionForAll(path.c_str(), installPart()), -424);
    EXPECT_FALSE(fs::exists(allUsersStore_ / "Personal"));
    EXPECT_GT(install(path), 0);
}

// With both copies installed, the name resolves to the current user's 2.0. Removing it uncovers
// the all-users 1.0 under the same name.
TEST_F(CoreLibTest, CurrentUsersExtensionHidesTheOneForAllUsers) {
    ASSERT_EQ(KitroInstallExtensionForAll(package("Both", "1.0").c_str(), installPart()), KITRO_OK);
    const int32_t mine = install(package("Both", "2.0"));
    EXPECT_EQ(handleOf("Both"), mine);
    EXPECT_EQ(versionOf(handleOf("Both")), "2.0");
    ASSERT_EQ(KitroRemoveExtension(mine, removePart()), KITRO_OK);
    EXPECT_EQ(versionOf(handleOf("Both")), "1.0");
}

// With skipping on, an encrypted package is refused and its handle left at -1, while a plain
// package still installs.
TEST_F(CoreLibTest, SkipEncryptedRefusesEncryptedPackages) {
    const std::string path =
        packageFile("secret.qpak", R"({"name": "Secret", "version": "1", "encrypted": true})");
    ASSERT_EQ(KitroSetSkipEncrypted(1), KITRO_OK);
    int32_t handle = -1;
    EXPECT_EQ(KitroInstallExtension(path.c_str(), installPart(), &handle),
              KITRO_E_ENCRYPTED_SKIPPED);
    EXPECT_EQ(handle, -1);
    EXPECT_GT(install(package("Plain", "1")), 0);
}

// A missing file and a folder both count as not found. A file that is not an archive, and one
// whose entry climbs out of its folder, are invalid packages. A missing manifest, a name holding
// ".." or "/", and a manifest without a version are invalid manifests.
TEST_F(CoreLibTest, BrokenPackagesAreRefused) {
    const fs::path notZip = root_ / "packages" / "text.qpak";
    std::ofstream(notZip) << "not a zip archive";
    const fs::path noManifest = root_ / "packages" / "bare.qpak";
    kitro_core_testkit::writeZip(noManifest, {{"README.txt", "x"}});
    const fs::path escaping = root_ / "packages" / "escape.qpak";
    writeZipWithEscapingEntry(escaping);

    const struct {
        std::string path;
        int32_t status;
    } cases[] = {
        {(root_ / "packages" / "missing.qpak").string(), KITRO_E_PACKAGE_NOT_FOUND},
        {(root_ / "packages").string(), KITRO_E_PACKAGE_NOT_FOUND},
        {notZip.string(), KITRO_E_PACKAGE_INVALID},
        {noManifest.string(), KITRO_E_MANIFEST_INVALID},
        {packageFile("dots.qpak", manifestJson("../evil", "1")), KITRO_E_MANIFEST_INVALID},
        {packageFile("slash.qpak", manifestJson("a/b", "1")), KITRO_E_MANIFEST_INVALID},
        {packageFile("noversion.qpak", R"({"name": "NoVersion"})"), KITRO_E_MANIFEST_INVALID},
        {escaping.string(), KITRO_E_PACKAGE_INVALID},
    };
    for (const auto& c : cases) {
        int32_t handle = -1;
        EXPECT_EQ(KitroInstallExtension(c.path.c_str(), installPart(), &handle), c.status)
            << c.path;
        EXPECT_EQ(handle, -1);
    }
    // The escaping entry must not have been written, whether it would resolve beside the store or
    // inside it.
    EXPECT_FALSE(fs::exists(root_ / "outside.txt"));
    EXPECT_FALSE(fs::exists(userStore_ / "outside.txt"));
    // A failed install leaves no staging folder behind.
    for (const auto& entry : fs::directory_iterator(userStore_)) {
        // Only the store's .lock file may remain after every install has failed.
        EXPECT_EQ(entry.path().filename(), ".lock");
    }
}

// Each call checks that its pointer is its own part of the context KitroInit filled. Another part,
// a zeroed buffer at the right offset, or null is each refused, and so is swapping the enable,
// disable and remove parts.
TEST_F(CoreLibTest, ContextPartsMustBeTheOnesKitroInitFilled) {
    const std::string path = package("Ctx", "1");
    int32_t handle = -1;
    EXPECT_EQ(KitroInstallExtension(path.c_str(), removePart(), &handle), KITRO_E_BAD_CONTEXT);
    EXPECT_EQ(KitroInstallExtension(path.c_str(), nullptr, &handle), KITRO_E_INVALID_ARGUMENT);
    unsigned char foreign[KITRO_CONTEXT_SIZE] = {};
    EXPECT_EQ(KitroInstallExtension(path.c_str(), foreign + KITRO_CONTEXT_INSTALL_OFFSET, &handle),
              KITRO_E_BAD_CONTEXT);
    handle = install(path);
    EXPECT_EQ(KitroEnableExtension(handle, disablePart()), KITRO_E_BAD_CONTEXT);
    EXPECT_EQ(KitroDisableExtension(handle, enablePart()), KITRO_E_BAD_CONTEXT);
    EXPECT_EQ(KitroRemoveExtension(handle, installPart()), KITRO_E_BAD_CONTEXT);
}

// Handles 0 and -1 and the never-issued 99 are invalid. The credentials need a non-null, non-empty
// token and a non-empty type.
TEST_F(CoreLibTest, UnknownHandlesAndSettings) {
    int32_t state = 0;
    EXPECT_EQ(KitroGetExtensionStatus(0, &state), KITRO_E_INVALID_HANDLE);
    EXPECT_EQ(KitroGetExtensionStatus(-1, &state), KITRO_E_INVALID_HANDLE);
    EXPECT_EQ(KitroEnableExtension(99, enablePart()), KITRO_E_INVALID_HANDLE);
    EXPECT_EQ(KitroSetLoggingLevel("loud"), KITRO_E_INVALID_ARGUMENT);
    EXPECT_EQ(KitroSetSelvraCredentials("token", "bearer", "a@b.c", "{}"), KITRO_OK);
    EXPECT_EQ(KitroSetSelvraCredentials(nullptr, "bearer", "a@b.c", "{}"),
              KITRO_E_INVALID_ARGUMENT);
    EXPECT_EQ(KitroSetSelvraCredentials("", "bearer", "a@b.c", "{}"), KITRO_E_INVALID_ARGUMENT);
    EXPECT_EQ(KitroSetSelvraCredentials("token", "", "a@b.c", "{}"), KITRO_E_INVALID_ARGUMENT);
    EXPECT_EQ(KitroSetIsFromDir(1), KITRO_OK);
}

// At the default level an install writes no log file at all. At INFO the install line says "signed
// in" because credentials are set, but the token text itself must never appear.
TEST_F(CoreLibTest, LogFollowsTheLevelAndNeverHoldsTheToken) {
    install(package("Quiet", "1"));
    EXPECT_FALSE(fs::exists(log_));
    ASSERT_EQ(KitroSetLoggingLevel("INFO"), KITRO_OK);
    ASSERT_EQ(KitroSetSelvraCredentials("very-secret-token", "bearer", "a@b.c", "{}"), KITRO_OK);
    install(package("Loud", "1"));
    std::ifstream in(log_);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[INFO] installed Loud 1 for the current user, signed in"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("very-secret-token"), std::string::npos);
}

// Runs without the fixture, so no session exists. Terminate still succeeds, other calls report not
// initialized, and KitroInit refuses an empty second argument or a null context.
TEST(CoreLibWithoutInit, CallsFailUntilInitAndTerminateAlwaysWorks) {
    EXPECT_EQ(KitroTerminate(), KITRO_OK);
    int32_t handle = -1;
    unsigned char context[KITRO_CONTEXT_SIZE] = {};
    EXPECT_EQ(KitroInstallExtension("x.qpak", context + KITRO_CONTEXT_INSTALL_OFFSET, &handle),
              KITRO_E_NOT_INITIALIZED);
    EXPECT_EQ(KitroGetExtensionHandleByName("x", &handle), KITRO_E_NOT_INITIALIZED);
    EXPECT_EQ(KitroInit("en_US", "", "KitroCmd", "7.9.0", context), KITRO_E_INVALID_ARGUMENT);
    EXPECT_EQ(KitroInit("en_US", "ZQ", "KitroCmd", "7.9.0", nullptr), KITRO_E_INVALID_ARGUMENT);
}

// A relative user store path makes KitroInit fail with KITRO_E_STORE. The variable is unset
// afterwards so it does not reach later tests in the same process.
TEST(CoreLibWithoutInit, RelativeStoreLocationIsRefused) {
    ::setenv("KITRO_CORE_USER_STORE", "relative/store", 1);
    unsigned char context[KITRO_CONTEXT_SIZE] = {};
    EXPECT_EQ(KitroInit("en_US", "ZQ", "KitroCmd", "7.9.0", context), KITRO_E_STORE);
    ::unsetenv("KITRO_CORE_USER_STORE");
}

// Unknown statuses such as -99999 get a generic text, and every status from -440 to -1 gets some
// text.
TEST(CoreLibMessages, EveryStatusHasAText) {
    EXPECT_STREQ(KitroGetMessage(0), "Success");
    EXPECT_STREQ(KitroGetMessage(-424), "The extension cannot be installed for all users");
    EXPECT_STREQ(KitroGetMessage(-99999), "Unknown error");
    for (int32_t status = -440; status < 0; ++status) {
        EXPECT_NE(KitroGetMessage(status), nullptr);
    }
}

// With the variable unset the environment counts as production; "staging" makes it not production.
TEST(CoreLibEnvironment, StagingIsNotProduction) {
    ::unsetenv("KITRO_CORE_ENVIRONMENT");
    EXPECT_TRUE(KitroIsProd());
    ::setenv("KITRO_CORE_ENVIRONMENT", "staging", 1);
    EXPECT_FALSE(KitroIsProd());
    ::unsetenv("KITRO_CORE_ENVIRONMENT");
}
