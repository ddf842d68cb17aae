// Manifest parsing and the rules that keep package texts safe as folder names.
#include "Manifest.h"
#include "CoreError.h"
#include "UpdateFeed.h"

#include <gtest/gtest.h>

using namespace kitro_core;

// versionedDisplayName joins the display name and the product version as "Kitro ZQ (ver 7.0)".
TEST(Manifest, ReadsEveryField) {
    const Manifest manifest = parseManifest(
        R"({"name": "Hello", "version": "1.2.0", "id": "com.x.hello", "storeName": "Store",
            "product": {"name": "KTZQ", "displayName": "Kitro ZQ", "version": "7.0"},
            "allUsers": false, "encrypted": true})");
    EXPECT_EQ(manifest.name, "Hello");
    EXPECT_EQ(manifest.version, "1.2.0");
    EXPECT_EQ(manifest.id, "com.x.hello");
    EXPECT_EQ(manifest.storeName, "Store");
    ASSERT_TRUE(manifest.product);
    EXPECT_EQ(manifest.product->versionedDisplayName(), "Kitro ZQ (ver 7.0)");
    EXPECT_FALSE(manifest.allUsers);
    EXPECT_TRUE(manifest.encrypted);
}

// Without id the name is used; allUsers defaults to true, and a missing product object leaves
// product empty.
TEST(Manifest, DefaultsOfOptionalFields) {
    const Manifest manifest = parseManifest(R"({"name": "Hello", "version": "1"})");
    EXPECT_EQ(manifest.id, "Hello");
    EXPECT_EQ(manifest.storeName, "");
    EXPECT_FALSE(manifest.product);
    EXPECT_TRUE(manifest.allUsers);
    EXPECT_FALSE(manifest.encrypted);
}

// Rejected: empty or non-object text, truncated JSON, a missing, empty or non-string name, an
// empty version, names unusable as folder names, wrong types for allUsers and product, a product
// without a version, and "Others" as a product display name.
TEST(Manifest, RejectsBadInput) {
    const std::string longName(256, 'n');
    const std::string longDisplay(50, 'd');
    const char* const cases[] = {
        "",
        "[]",
        "{\"name\": \"x\"",
        R"({"version": "1"})",
        R"({"name": "", "version": "1"})",
        R"({"name": 5, "version": "1"})",
        R"({"name": "x", "version": ""})",
        R"({"name": "..", "version": "1"})",
        R"({"name": ".hidden", "version": "1"})",
        R"({"name": "a\\b", "version": "1"})",
        R"({"name": "line\nbreak", "version": "1"})",
        R"({"name": "x", "version": "1", "allUsers": "yes"})",
        R"({"name": "x", "version": "1", "product": "KTZQ"})",
        R"({"name": "x", "version": "1", "product": {"name": "P", "displayName": "D"}})",
        R"({"name": "x", "version": "1",
            "product": {"name": "P", "displayName": "Others", "version": "1"}})",
    };
    for (const char* text : cases) {
        EXPECT_THROW(parseManifest(text), CoreError) << text;
    }
    EXPECT_THROW(parseManifest(R"({"name": ")" + longName + R"(", "version": "1"})"), CoreError);
    // Display name and version together must fit a 64-byte product buffer.
    EXPECT_THROW(parseManifest(R"({"name": "x", "version": "1", "product": {"name": "P",
        "displayName": ")" + longDisplay +
                               R"(", "version": "1.2.3.4"}})"),
                 CoreError);
}

// Dots are refused only as the whole name or as a leading character, so "x..y" and "a.b" pass.
// Separators and control characters such as a tab are refused, and non-ASCII letters are allowed.
TEST(Manifest, SafeExtensionNames) {
    for (const char* name : {"Hello", "Hello World", "a.b", "x..y", "Ünïcode"}) {
        EXPECT_TRUE(isSafeExtensionName(name)) << name;
    }
    for (const char* name : {"", ".", "..", ".x", "a/b", "/abs", "a\\b", "tab\there"}) {
        EXPECT_FALSE(isSafeExtensionName(name)) << name;
    }
}

// Parts compare as numbers, so 1.9 < 1.10 and 1.02 == 1.2. An extra part makes a version larger
// even when it is zero (1.0.0 > 1.0). Each case is checked in both directions, so the result must
// be antisymmetric.
TEST(VersionOrder, ComparesPartByPart) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.0", "1.0", 0},    {"1.9", "1.10", -1},  {"2", "1.99", 1},
        {"1.0", "1.0.1", -1}, {"1.02", "1.2", 0},   {"1.0-beta", "1.0-rc", -1},
        {"1.0.0", "1.0", 1},  {"10.0", "9.9.9", 1}, {"a", "b", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

// The suffix is matched without regard to letter case, must be the last suffix, and needs a
// non-empty stem before it.
TEST(PackageFileNames, QpakAndWdqInAnyLetterCase) {
    EXPECT_TRUE(hasPackageExtension("a.qpak"));
    EXPECT_TRUE(hasPackageExtension("a.WDQ"));
    EXPECT_FALSE(hasPackageExtension(".qpak"));
    EXPECT_FALSE(hasPackageExtension("a.qpak.txt"));
    EXPECT_FALSE(hasPackageExtension("qpak"));
}
