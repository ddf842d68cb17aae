// Reading versioned product display names.
#include "CKitro.h"

#include <gtest/gtest.h>

namespace {

// Only spaces collapse: three blanks give one, leading and trailing runs each keep a single blank,
// and two tabs pass through unchanged.
TEST(CollapseSpacesTest, RunsOfBlanksBecomeOneBlankAndTabsStay) {
    EXPECT_EQ(CKitro::collapseSpaces(""), "");
    EXPECT_EQ(CKitro::collapseSpaces("   "), " ");
    EXPECT_EQ(CKitro::collapseSpaces("  Kitro   ZQ  "), " Kitro ZQ ");
    EXPECT_EQ(CKitro::collapseSpaces("a\t\tb"), "a\t\tb");
}

TEST(ParseDisplayNameTest, VersionedNamesAndTheirParts) {
    struct Case {
        const char* text;
        KitroStatus status;
        const char* name;
        const char* version;
    };
    // Blanks inside the name and around ver and the version are squeezed out. "(ver)" alone gives
    // an empty version. Text without a closing bracket fails with kStatusNoVersionPart and leaves
    // both outputs empty.
    const Case cases[] = {
        {"Kitro ZQ (ver 7.0)", 0, "Kitro ZQ", "7.0"},
        {"Kitro  ZQ  ( ver  7.0 )", 0, "Kitro ZQ", "7.0"},
        {"Kitro ZQ (ver)", 0, "Kitro ZQ", ""},
        {"Kitro ZQ (ver 7.0", CKitro::kStatusNoVersionPart, "", ""},
        {") Kitro ZQ (ver 7.0", 0, ") Kitro ZQ", ""},
        {"Kitro ZQ", CKitro::kStatusNoVersionPart, "", ""},
        {"Others", CKitro::kStatusNoVersionPart, "", ""},
        {"", CKitro::kStatusNoVersionPart, "", ""},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        std::string name;
        std::string version;
        EXPECT_EQ(CKitro::parseDisplayName(testCase.text, name, version), testCase.status);
        EXPECT_EQ(name, testCase.name);
        EXPECT_EQ(version, testCase.version);
    }
}

} // namespace
