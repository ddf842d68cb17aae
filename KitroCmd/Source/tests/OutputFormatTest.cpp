// Table columns, XML escapes, the notification payload and exit codes.
#include "ConsoleFormat.h"
#include "ExitCode.h"
#include "ResultNotification.h"

#include <gtest/gtest.h>

namespace {

// A text shorter than the width is padded with blanks to it; one as long or longer is cut to width
// minus 3 characters plus "...", so 51 characters into 51 gives 48 plus "...".
TEST(ConsoleFormatTest, ColumnsAreCutOrPaddedToTheirWidth) {
    EXPECT_EQ(fittedColumn(std::string(50, 'a'), 51), std::string(50, 'a') + " ");
    EXPECT_EQ(fittedColumn(std::string(51, 'a'), 51), std::string(48, 'a') + "...");
    EXPECT_EQ(fittedColumn(std::string(80, 'a'), 61), std::string(58, 'a') + "...");
    EXPECT_EQ(fittedColumn("", 5), "     ");
    // rightAligned pads on the left and returns a text longer than the width unchanged.
    EXPECT_EQ(rightAligned("Status", 7), " Status");
    EXPECT_EQ(rightAligned("too long", 3), "too long");
}

TEST(ConsoleFormatTest, XmlAttributeValuesAreAlwaysWellFormed) {
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Only &, <, > and " are escaped; tab, line feed and carriage return become numeric
    // references; other control bytes below 0x20 become U+FFFD while DEL is kept.
    const Case cases[] = {
        {"a&b<c>\"d'e", "a&amp;b&lt;c&gt;&quot;d'e"},
        {"", ""},
        {"tab\tline\nreturn\r", "tab&#9;line&#10;return&#13;"},
        {std::string("nul") + '\0' + "bell\a esc\x1b del\x7f",
         "nul" + kReplacement + "bell" + kReplacement + " esc" + kReplacement + " del\x7f"},
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE2\x82\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE2\x82\xAC"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", kReplacement + kReplacement}, // U+FFFE, U+FFFF
        {"bad\xFF byte \xC3", "bad" + kReplacement + " byte " + kReplacement},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(xmlEscaped(testCase.text), testCase.escaped) << testCase.text;
    }
}

TEST(ConsoleFormatTest, AllIsMatchedInAnyLetterCase) {
    EXPECT_TRUE(namesAllProducts("all"));
    EXPECT_TRUE(namesAllProducts("ALL"));
    EXPECT_TRUE(namesAllProducts("All"));
    // Only the exact word matches, in any case; a trailing blank is not trimmed.
    EXPECT_FALSE(namesAllProducts("all "));
    EXPECT_FALSE(namesAllProducts("others"));
}

TEST(ResultPayloadTest, MembersInOrderWithoutBlanks) {
    // Members come in a fixed order with no whitespace, and empty strings are still written.
    EXPECT_EQ(resultPayload(0, "Success", "install", "Hello", "1.2.0"),
              "{\"ReturnCode\":0,\"ReturnMsg\":\"Success\",\"Operation\":\"install\","
              "\"BundleId\":\"Hello\",\"Version\":\"1.2.0\"}");
    EXPECT_EQ(resultPayload(-410, "", "install", "", ""),
              "{\"ReturnCode\":-410,\"ReturnMsg\":\"\",\"Operation\":\"install\","
              "\"BundleId\":\"\",\"Version\":\"\"}");
}

TEST(ResultPayloadTest, StringsAreEscapedAsJson) {
    const std::string payload =
        resultPayload(-1, "say \"no\"\\\n\t\x01", "uninstall", "caf\xc3\xa9", "\x7f");
    EXPECT_EQ(payload, "{\"ReturnCode\":-1,\"ReturnMsg\":\"say \\\"no\\\"\\\\\\n\\t\\u0001\","
                       "\"Operation\":\"uninstall\",\"BundleId\":\"caf\xc3\xa9\",\"Version\":"
                       "\"\x7f\"}");
}

TEST(ExitCodeTest, FailuresNeverLeaveAsSuccess) {
    struct Case {
        KitroStatus status;
        int exitCode;
    };
    // The exit code is the status's low byte, except that a negative status whose low byte is 0
    // gives 255: -404 + 512 = 108, -256 gives 255, while 256 gives 0.
    const Case cases[] = {{0, 0},      {1, 1},      {-1, 255}, {-404, 108},     {-256, 255},
                          {-512, 255}, {-606, 162}, {256, 0},  {INT32_MIN, 255}};
    for (const Case& testCase : cases) {
        EXPECT_EQ(processExitCode(testCase.status), testCase.exitCode) << testCase.status;
    }
}

} // namespace
