// Update checks against a feed folder, the update-information records and updating.
#include "CoreLibFixture.h"

#include "KitroCoreTestKit/PackageWriter.h"

#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using kitro_core_testkit::manifestJson;

class UpdateTest : public CoreLibTest {
protected:
    // The feed folder is created on the first offer, which leaves it absent in tests that never
    // offer anything.
    void offer(const std::string& fileName, const std::string& manifest) {
        fs::create_directories(feed_);
        kitro_core_testkit::writePackage(feed_ / fileName, manifest);
    }

    // Starting a check and waiting for it must both succeed before any update information is read.
    void check() {
        EXPECT_EQ(KitroStartCheckUpdate(), KITRO_OK);
        EXPECT_EQ(KitroWaitUpdateComplete(), KITRO_OK);
    }

    int32_t updateCount(const char* productName) {
        int32_t count = 0;
        EXPECT_EQ(KitroGetCountOfUpdateExtByProduct(productName, &count), KITRO_OK);
        return count;
    }
};

// Before any check, both the count and the per-extension record report KITRO_E_NO_UPDATE_CHECK
// rather than zero or no update.
TEST_F(UpdateTest, NothingIsKnownBeforeTheFirstCheck) {
    const int32_t handle = install(package("Early", "1.0"));
    int32_t count = 0;
    EXPECT_EQ(KitroGetCountOfUpdateExtByProduct("Others", &count), KITRO_E_NO_UPDATE_CHECK);
    KitroUpdateInfo record;
    EXPECT_EQ(KitroGetUpdateInfoByExtId(handle, &record), KITRO_E_NO_UPDATE_CHECK);
}

// 1.10 is offered over the installed 1.9 because parts compare as numbers (10 > 9), while 1.2 is
// older and the same-version Steady is not offered. Upper-case .QPAK and .wdq are read, a .txt is
// skipped, and a broken .qpak does not stop the check. The disabled Widget still gets its update.
TEST_F(UpdateTest, NewerFeedPackageIsOfferedAndInstalled) {
    const int32_t handle =
        install(packageFile("w1.qpak", manifestJson("Widget", "1.9", "KTZQ", "Kitro ZQ", "7.0")));
    install(packageFile("s1.qpak", manifestJson("Steady", "2.0", "KTZQ", "Kitro ZQ", "7.0")));
    ASSERT_EQ(KitroDisableExtension(handle, disablePart()), KITRO_OK);
    offer("widget-old.qpak", manifestJson("Widget", "1.2", "KTZQ", "Kitro ZQ", "7.0"));
    offer("widget-new.QPAK", manifestJson("Widget", "1.10", "KTZQ", "Kitro ZQ", "7.0"));
    offer("steady-same.wdq", manifestJson("Steady", "2.0", "KTZQ", "Kitro ZQ", "7.0"));
    std::ofstream(feed_ / "notes.txt") << "not a package";
    std::ofstream(feed_ / "broken.qpak") << "not a zip";
    check();

    ASSERT_EQ(updateCount("KTZQ"), 1);
    EXPECT_EQ(updateCount("ZED"), 0);
    std::vector<KitroUpdateInfo> records(1);
    ASSERT_EQ(KitroGetUpdateInfoByProduct("KTZQ", 1, records.data()), KITRO_OK);
    // Reading the record as raw bytes pins its layout: the name starts at byte 8 and the offered
    // version at byte 264.
    const char* bytes = reinterpret_cast<const char*>(records.data());
    EXPECT_STREQ(bytes + 8, "Widget");
    EXPECT_STREQ(bytes + 264, "1.10");
    EXPECT_STREQ(records[0].installedVersion, "1.9");

    KitroUpdateInfo one;
    ASSERT_EQ(KitroGetUpdateInfoByExtId(handle, &one), KITRO_OK);
    EXPECT_STREQ(one.version, "1.10");
    EXPECT_EQ(KitroGetUpdateInfoByExtId(handleOf("Steady"), &one), KITRO_E_NO_UPDATE);

    // Updating installs the offered version and keeps the disabled state.
    ASSERT_EQ(KitroUpdateExtension(handle, nullptr), KITRO_OK);
    EXPECT_EQ(versionOf(handle), "1.10");
    EXPECT_EQ(stateOf(handle), KITRO_EXTENSION_DISABLED);

    // After the update a new check offers nothing, and updating with nothing offered still returns
    // KITRO_OK and leaves the version unchanged.
    check();
    EXPECT_EQ(updateCount("KTZQ"), 0);
    EXPECT_EQ(KitroGetUpdateInfoByExtId(handle, &one), KITRO_E_NO_UPDATE);
    EXPECT_EQ(KitroUpdateExtension(handle, nullptr), KITRO_OK);
    EXPECT_EQ(versionOf(handle), "1.10");
}

// An extension without a product is counted under "Others".
TEST_F(UpdateTest, ExtensionsOfNoProductUpdateUnderOthers) {
    install(package("Loose", "1"));
    offer("loose.qpak", manifestJson("Loose", "2"));
    check();
    EXPECT_EQ(updateCount("Others"), 1);
}

// Without a feed folder nothing is offered. A non-null second argument is refused with
// KITRO_E_INVALID_ARGUMENT.
TEST_F(UpdateTest, MissingFeedOffersNothing) {
    const int32_t handle = install(package("Alone", "1"));
    check();
    EXPECT_EQ(updateCount("Others"), 0);
    EXPECT_EQ(KitroUpdateExtension(handle, nullptr), KITRO_OK);
    EXPECT_EQ(KitroUpdateExtension(handle, &handle), KITRO_E_INVALID_ARGUMENT);
}

// Two updates are offered under "Others", so one record is too few.
TEST_F(UpdateTest, TooFewRecordsFail) {
    install(package("One", "1"));
    install(package("Two", "1"));
    offer("one.qpak", manifestJson("One", "2"));
    offer("two.qpak", manifestJson("Two", "2"));
    check();
    std::vector<KitroUpdateInfo> records(1);
    EXPECT_EQ(KitroGetUpdateInfoByProduct("Others", 1, records.data()), KITRO_E_BUFFER_TOO_SMALL);
}
