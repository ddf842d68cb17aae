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
        {"\"quoted\" ü\t", "\"quoted\" ü\t"},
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
