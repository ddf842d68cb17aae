// Products, product versions and the extensions of a display name, with the list protocols the
// command-line tool uses (count, then caller-made buffers).
#include "CoreLibFixture.h"

#include "KitroCoreTestKit/PackageWriter.h"

#include <array>
#include <vector>

using kitro_core_testkit::manifestJson;

namespace {

// Caller-made 64-byte buffers, as the tool prepares them.
struct NameBuffers {
    // storage is value-initialized, so every buffer starts as an empty string. It is never resized
    // after the pointers are taken, so each pointer keeps addressing its own array, and
    // pointers.data() is what the list functions fill.
    explicit NameBuffers(int32_t count) : storage(static_cast<size_t>(count)) {
        for (auto& buffer : storage) {
            pointers.push_back(buffer.data());
        }
    }
    // Each text ends at the first NUL in its buffer, so a buffer the library leaves untouched
    // reads as "".
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const auto& buffer : storage) {
            result.emplace_back(buffer.data());
        }
        return result;
    }
    std::vector<std::array<char, KITRO_PRODUCT_NAME_SIZE>> storage;
    std::vector<char*> pointers;
};

} // namespace

class ListingTest : public CoreLibTest {
protected:
    void SetUp() override {
        CoreLibTest::SetUp();
        // Beta goes in before Alpha, so a listing that shows Alpha first is sorted and not in
        // install order. KTZQ spans versions 7.0 and 8.0, and Loose has no product at all.
        install(packageFile("b70.qpak", manifestJson("Beta", "1", "KTZQ", "Kitro ZQ", "7.0")));
        install(packageFile("a70.qpak", manifestJson("Alpha", "1", "KTZQ", "Kitro ZQ", "7.0")));
        install(packageFile("a80.qpak", manifestJson("Gamma", "1", "KTZQ", "Kitro ZQ", "8.0")));
        install(packageFile("z.qpak", manifestJson("Zeta", "1", "ZED", "Zed Studio", "1.0")));
        install(package("Loose", "1"));
    }

    // Follows the tool's protocol: ask for the count, then hand over exactly that many buffers.
    std::vector<std::string> products() {
        int32_t count = -1;
        EXPECT_EQ(KitroGetCountOfProduct(&count), KITRO_OK);
        NameBuffers buffers(count);
        EXPECT_EQ(KitroGetProductsList(count, buffers.pointers.data()), KITRO_OK);
        return buffers.texts();
    }

    // The same count-then-fill protocol, but the library writes extension handles, which are
    // turned into names one by one.
    std::vector<std::string> extensionsOf(const char* displayName) {
        int32_t count = -1;
        EXPECT_EQ(KitroGetExtensionCountOfProductByDisplayName(displayName, &count), KITRO_OK);
        std::vector<int32_t> handles(static_cast<size_t>(count), 0);
        EXPECT_EQ(KitroGetExtensionsListOfProductByDisplayName(displayName, count, handles.data()),
                  KITRO_OK);
        std::vector<std::string> names;
        for (int32_t handle : handles) {
            names.push_back(nameOf(handle));
        }
        return names;
    }
};

using Names = std::vector<std::string>;

// "Others" comes last even though it sorts before "Zed Studio (ver 1.0)" as text, while the three
// versioned names are in text order.
TEST_F(ListingTest, ProductsAreSortedWithOthersLast) {
    EXPECT_EQ(products(), (Names{"Kitro ZQ (ver 7.0)", "Kitro ZQ (ver 8.0)", "Zed Studio (ver 1.0)",
                                 "Others"}));
}

// Only the plain display name matches. A versioned name, "Others" and an unknown name all give a
// count of 0 with KITRO_OK rather than an error.
TEST_F(ListingTest, VersionsOfAProductDisplayName) {
    int32_t count = -1;
    ASSERT_EQ(KitroGetCountOfProductVersions(&count, "Kitro ZQ"), KITRO_OK);
    ASSERT_EQ(count, 2);
    NameBuffers buffers(count);
    ASSERT_EQ(KitroGetProductVersionsList(count, buffers.pointers.data(), "Kitro ZQ"), KITRO_OK);
    EXPECT_EQ(buffers.texts(), (Names{"Kitro ZQ (ver 7.0)", "Kitro ZQ (ver 8.0)"}));

    for (const char* none : {"Kitro ZQ (ver 7.0)", "Others", "Nothing"}) {
        ASSERT_EQ(KitroGetCountOfProductVersions(&count, none), KITRO_OK);
        EXPECT_EQ(count, 0) << none;
    }
}

// "Kitro ZQ (ver 7.0)" selects one product version (Alpha and Beta, not Gamma from 8.0), while
// "Kitro ZQ" gathers every version. "Others" and "others" both match the extension with no
// product, but "OTHERS" matches nothing.
TEST_F(ListingTest, ExtensionsOfADisplayName) {
    EXPECT_EQ(extensionsOf("Kitro ZQ (ver 7.0)"), (Names{"Alpha", "Beta"}));
    EXPECT_EQ(extensionsOf("Kitro ZQ"), (Names{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(extensionsOf("Others"), (Names{"Loose"}));
    EXPECT_EQ(extensionsOf("others"), (Names{"Loose"}));
    EXPECT_EQ(extensionsOf("OTHERS"), Names{});
    EXPECT_EQ(extensionsOf("Nothing (ver 1)"), Names{});
}

// Both a versioned and a plain display name resolve to the product name. An unknown name still
// returns KITRO_OK and writes an empty string.
TEST_F(ListingTest, ProductNameByDisplayName) {
    char name[KITRO_PRODUCT_NAME_SIZE];
    ASSERT_EQ(KitroGetProductNameByProductDisplayName("Kitro ZQ (ver 8.0)", name), KITRO_OK);
    EXPECT_STREQ(name, "KTZQ");
    ASSERT_EQ(KitroGetProductNameByProductDisplayName("Zed Studio", name), KITRO_OK);
    EXPECT_STREQ(name, "ZED");
    ASSERT_EQ(KitroGetProductNameByProductDisplayName("No Such Product", name), KITRO_OK);
    EXPECT_STREQ(name, "");
}

// The four product names need four buffers, so two fail. With six, the fifth buffer and the sixth,
// prefilled with "x", are both emptied.
TEST_F(ListingTest, TooFewBuffersFailAndExtraBuffersAreEmptied) {
    NameBuffers two(2);
    EXPECT_EQ(KitroGetProductsList(2, two.pointers.data()), KITRO_E_BUFFER_TOO_SMALL);
    NameBuffers six(6);
    six.storage[5][0] = 'x';
    six.storage[5][1] = '\0';
    ASSERT_EQ(KitroGetProductsList(6, six.pointers.data()), KITRO_OK);
    EXPECT_EQ(six.texts()[4], "");
    EXPECT_EQ(six.texts()[5], "");

    // "Kitro ZQ" has three extensions, so one handle slot is too few.
    std::vector<int32_t> one(1, 0);
    EXPECT_EQ(KitroGetExtensionsListOfProductByDisplayName("Kitro ZQ", 1, one.data()),
              KITRO_E_BUFFER_TOO_SMALL);
}

// The all-users extension is listed after the user's own: Zeta comes before Shared here even
// though Shared sorts first as text.
TEST_F(ListingTest, AllUsersExtensionsAreListedToo) {
    ASSERT_EQ(
        KitroInstallExtensionForAll(
            packageFile("s.qpak", manifestJson("Shared", "1", "ZED", "Zed Studio", "1.0")).c_str(),
            installPart()),
        KITRO_OK);
    EXPECT_EQ(extensionsOf("Zed Studio (ver 1.0)"), (Names{"Zeta", "Shared"}));
}
