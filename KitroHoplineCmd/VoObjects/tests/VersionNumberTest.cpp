// Version numbers read and written the same way whatever numeric locale the process has set.
#include "VoObjects/VersionNumber.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace VoObjects::Hopline {
namespace {

// Each case expects the result strtod gives in the C locale: leading space is skipped, reading
// stops at a second dot or a comma, and text with no number, or a null pointer, gives 0.
TEST(VersionNumber, ReadsLikeTheStandardConversionInTheCLocale) {
    const struct {
        const char* text;
        double number;
    } cases[] = {
        {"7.5", 7.5},    {"2.0", 2.0}, {"10", 10.0}, {"7.5.1", 7.5}, {"-7.99", -7.99},
        {" 3.25", 3.25}, {"", 0.0},    {"abc", 0.0}, {"7,5", 7.0},   {nullptr, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseVersionNumber(c.text), c.number) << (c.text ? c.text : "(null)");
    }
}

TEST(VersionNumber, WritesFifteenSignificantDigitsThatReadBackUnchanged) {
    EXPECT_EQ(formatVersionNumber(2.0), "2");
    EXPECT_EQ(formatVersionNumber(7.5), "7.5");
    EXPECT_EQ(formatVersionNumber(0.0), "0");
    // One third is written with fifteen significant digits, and 1e20 is written with an exponent
    // instead of as twenty-one digits.
    EXPECT_EQ(formatVersionNumber(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(formatVersionNumber(1e20), "1e+20");
    // Each of these values is expected to survive a write and a read unchanged.
    for (const double version : {7.25, 13.0, 2.125, 123456.75}) {
        EXPECT_EQ(parseVersionNumber(formatVersionNumber(version).c_str()), version);
    }
}

TEST(VersionNumber, ADecimalCommaLocaleChangesNothing) {
    const voobjects_test::DecimalCommaLocale comma;
    // The test is skipped rather than failed when no comma locale could be set.
    if (!comma.active()) {
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
    }
    // This confirms the comma locale really governs strtod, so the checks below would catch
    // parsing or formatting that follows the locale.
    ASSERT_EQ(std::strtod("7.5", nullptr), 7.0) << "the locale's own conversion stops at the dot";
    EXPECT_EQ(parseVersionNumber("7.5"), 7.5);
    EXPECT_EQ(parseVersionNumber("7,5"), 7.0);
    EXPECT_EQ(formatVersionNumber(7.5), "7.5");
    EXPECT_EQ(formatVersionNumber(2.0), "2");
}

} // namespace
} // namespace VoObjects::Hopline
