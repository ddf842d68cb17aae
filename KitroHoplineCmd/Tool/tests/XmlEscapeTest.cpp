#include "Tool/XmlEscape.h"

#include <gtest/gtest.h>

namespace {

using VoObjects::HoplineCmd::escapeXmlAttribute;
using VoObjects::HoplineCmd::replaceAll;

TEST(XmlEscapeTest, EscapesMarkupCharactersOnceAndKeepsTheRest) {
    const struct {
        const char* value;
        const char* escaped;
    } cases[] = {
        {"", ""},
        {"/opt/Tavrel & Sons/app", "/opt/Tavrel &amp; Sons/app"},
        {"<Tavrel>.exe", "&lt;Tavrel&gt;.exe"},
        {"&amp;", "&amp;amp;"},
        {"&&<<>>", "&amp;&amp;&lt;&lt;&gt;&gt;"},
        {"O'Brien", "O&apos;Brien"},
        {"\"quoted\" ü \x7f \xf0\x9f\x98\x80", "\"quoted\" ü \x7f \xf0\x9f\x98\x80"},
        // Blanks that an attribute value would turn into spaces.
        {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
        // Characters XML 1.0 cannot hold, and bytes that are no character at all.
        {"a\x01-\x1f", "a\xef\xbf\xbd-\xef\xbf\xbd"},
        {"\xef\xbf\xbe\xef\xbf\xbf", "\xef\xbf\xbd\xef\xbf\xbd"}, // U+FFFE, U+FFFF
        {"\xed\xa0\x80", "\xef\xbf\xbd"},                         // a surrogate
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                 // an overlong "/"
        {"\xff<\xc3", "\xef\xbf\xbd&lt;\xef\xbf\xbd"},            // stray and cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeXmlAttribute(c.value), c.escaped) << c.value;
    }
}

TEST(XmlEscapeTest, ReplacementResumesAfterTheInsertedText) {
    EXPECT_EQ(replaceAll("/a/Orvex Ulmon.exe", "Orvex Ulmon.exe", "Orvex Ulmon ZQ.exe"),
              "/a/Orvex Ulmon ZQ.exe");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

} // namespace
