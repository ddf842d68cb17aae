/*
 * Tests SoString's conversions between UTF-16 units and its UTF-8 text. Building from char16_t
 * units takes either a count or -1, which reads up to a zero unit. toUtf16 writes into a caller's
 * buffer, limited by the capacity it is given. The cases expect unpaired surrogates to be kept as
 * three-byte sequences, undecodable UTF-8 to become U+FFFD, and a decoded zero to end the output.
 */
#include "VoObjects/SoString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VoObjects::SoString;

namespace {

// The result holds only the count that toUtf16 returns, so a terminating zero shows only when that
// count includes it. For "\xF0\x9F\x98\x80" (length 4) the buffer has 5 units and three are
// expected: D83D, DE00, 0.
std::u16string toUtf16(const SoString& text, int32_t capacity) {
    // One unit per UTF-8 byte plus one is enough, since no code point needs more UTF-16 units than
    // UTF-8 bytes.
    std::vector<char16_t> buffer(static_cast<size_t>(text.length()) + 1, u'\xAAAA');
    const int32_t written = text.toUtf16(buffer.data(), capacity);
    return std::u16string(buffer.data(), static_cast<size_t>(written));
}

} // namespace

TEST(Utf16, FromUtf16EncodesEachCodePoint) {
    const struct {
        std::u16string units;
        std::string utf8;
    } cases[] = {
        {u"A", "A"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
        {std::u16string{char16_t(0xDC00), u'x'}, "\xED\xB0\x80x"},
        {std::u16string{u'a', char16_t(0xD83D)}, "a\xED\xA0\xBD"},
    };
    // Each case expects a lone or cut-off surrogate to be encoded on its own rather than dropped.
    for (const auto& c : cases) {
        const SoString text(c.units.data(), static_cast<int32_t>(c.units.size()));
        EXPECT_EQ(c.utf8, text.data());
    }
}

TEST(Utf16, FromUtf16MeasuresUpToTheZeroUnit) {
    const char16_t units[] = u"ab\u00E9";
    const SoString text(units, -1);
    EXPECT_STREQ("ab\xC3\xA9", text.data());
    // A high surrogate whose partner lies beyond the given count stays unpaired.
    const char16_t pair[] = u"\U0001F600";
    EXPECT_STREQ("\xED\xA0\xBD", SoString(pair, 1).data());
    // A null pointer with -1 is expected to give empty text.
    EXPECT_STREQ("", SoString(static_cast<const char16_t*>(nullptr), -1).data());
}

TEST(Utf16, ToUtf16WritesPairsAndATerminatingZero) {
    EXPECT_EQ((std::u16string{char16_t(0xD83D), char16_t(0xDE00), 0}),
              toUtf16(SoString("\xF0\x9F\x98\x80"), 4));
    EXPECT_EQ((std::u16string{u'a', u'\u00E9', u'\u20AC', 0}),
              toUtf16(SoString("a\xC3\xA9\xE2\x82\xAC"), 7));
}

TEST(Utf16, ToUtf16StopsAfterCapacityCodePointsWithoutZero) {
    // Capacity 2 on "abc" yields "ab", and capacity 3 yields all three units, both with no room
    // left for the zero.
    EXPECT_EQ(u"ab", toUtf16(SoString("abc"), 2));
    EXPECT_EQ((std::u16string{u'a', u'b', u'c'}), toUtf16(SoString("abc"), 3));
    EXPECT_EQ(u"", toUtf16(SoString("abc"), 0));
}

TEST(Utf16, ToUtf16ReplacesWhatCannotBeDecoded) {
    const struct {
        std::string utf8;
        std::u16string units;
    } cases[] = {
        // A stray continuation byte, then the conversion goes on.
        {"\x80"
         "B",
         std::u16string{char16_t(0xFFFD), u'B', 0}},
        // Beyond U+10FFFF.
        {"\xF4\x90\x80\x80", std::u16string{char16_t(0xFFFD), 0}},
        {"\xF8\x88\x80\x80\x80", std::u16string{char16_t(0xFFFD), 0}},
        // A sequence cut short by the end of the text ends the conversion.
        {"A\xE2\x82", std::u16string{u'A', char16_t(0xFFFD), 0}},
        {"\xFC", std::u16string{char16_t(0xFFFD), 0}},
    };
    for (const auto& c : cases) {
        const SoString text(c.utf8.c_str());
        // A capacity of length+1 is always enough room for the whole text plus its terminator.
        EXPECT_EQ(c.units, toUtf16(text, text.length() + 1)) << c.utf8;
    }
}

TEST(Utf16, ToUtf16StopsAtADecodedZero) {
    // Overlong forms of zero end the text just as its terminator does.
    EXPECT_EQ(std::u16string(1, 0), toUtf16(SoString("\xC0\x80"
                                                     "A"),
                                            3));
    // "\xE0\x80\x80" decodes to zero, so the output stops after B and the following C is never
    // reached.
    EXPECT_EQ((std::u16string{u'B', 0}), toUtf16(SoString("B\xE0\x80\x80"
                                                          "C"),
                                                 5));
}

TEST(Utf16, RoundTripKeepsTheText) {
    const SoString original("Gr\xC3\xBC\xC3\x9F"
                            "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    std::vector<char16_t> units(static_cast<size_t>(original.length()) + 1);
    const int32_t written = original.toUtf16(units.data(), original.length() + 1);
    ASSERT_GT(written, 0);
    // The last written unit is expected to be the zero terminator, which lets the units be read
    // back with -1.
    EXPECT_EQ(0, units[static_cast<size_t>(written) - 1]);
    EXPECT_STREQ(original.data(), SoString(units.data(), -1).data());
}
