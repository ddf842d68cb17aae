/*
 * Tests the record parser and the pretty printer on their own, without a context. The parser is
 * fed valid and malformed lines; the pretty printer's indentation, heading layout and stop at the
 * first malformed record are each checked on small inputs.
 */
#include "Context/Diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VoObjects::SoString;
using VoObjects::Hopline::parseDiagnosticsLine;
using VoObjects::Hopline::prettyDiagnostics;

// Every pretty form starts with this title and ends with `kRule`.
constexpr const char* kTitle = "Hopline Diagnostics\n----------------------\n";
constexpr const char* kRule = "----------------------\n";

TEST(DiagnosticsTreeTest, ParsesWellFormedRecordsAndRefusesMalformedOnes) {
    const struct {
        const char* text;
        bool valid;
        const char* path;
        bool heading;
        const char* label;
        const char* value;
        // The count is measured from the start of `text` to the returned pointer. In the first
        // case it is 9, the length of "/a;1;A;;\n", so parsing stops at the next record.
        int consumed; // -1: the whole text
    } cases[] = {
        {"/a;1;A;;\n/a/b;0;B;x;\n", true, "/a", true, "A", "", 9},
        {"/a/b;0;B;x;\n", true, "/a/b", false, "B", "x", -1},
        {"/a/b;0;B;x", true, "/a/b", false, "B", "x", -1},  // no line end, no closing ";"
        {"/a;0;B;x;y;\n", true, "/a", false, "B", "x", -1}, // the value ends at a ";"
        {"/a;0;Now;12:00:00;\n", true, "/a", false, "Now", "12:00:00", -1},
        {";0;B;x;\n", false, "", false, "", "", 0},   // empty path
        {"/a;2;B;x;\n", false, "", false, "", "", 0}, // flag other than 0 or 1
        {"/a;01;B;x;\n", false, "", false, "", "", 0},
        {"/a;0;;x;\n", false, "", false, "", "", 0},    // empty label
        {"/a;0\n;B;x;\n", false, "", false, "", "", 0}, // field split by a line end
        {"/a;0;B\n", false, "", false, "", "", 0},
        {"", false, "", false, "", "", 0},
    };
    for (const auto& c : cases) {
        // The outputs start as "old", and `heading` starts opposite to the expected value, so each
        // check proves the parser wrote that output.
        SoString path("old");
        SoString label("old");
        SoString value("old");
        bool heading = !c.heading;
        const char* next = parseDiagnosticsLine(c.text, path, label, value, heading);
        SCOPED_TRACE(c.text);
        // A refused record gives null and an empty path.
        if (!c.valid) {
            EXPECT_EQ(next, nullptr);
            EXPECT_STREQ(path.data(), "");
            continue;
        }
        ASSERT_NE(next, nullptr);
        const std::string text(c.text);
        EXPECT_EQ(next - c.text, c.consumed < 0 ? static_cast<long>(text.size()) : c.consumed);
        EXPECT_STREQ(path.data(), c.path);
        EXPECT_EQ(heading, c.heading);
        EXPECT_STREQ(label.data(), c.label);
        EXPECT_STREQ(value.data(), c.value);
    }
    SoString path, label, value;
    bool heading = false;
    // Null text is refused like an empty one.
    EXPECT_EQ(parseDiagnosticsLine(nullptr, path, label, value, heading), nullptr);
}

TEST(DiagnosticsTreeTest, PrettyFormIndentsByDepthAndSetsHeadingsApart) {
    // The depth is the number of path segments minus one. "/a" is a heading at depth 0; "/a/b" is
    // a leaf indented by one tab.
    EXPECT_EQ(std::string(prettyDiagnostics(SoString("/a;1;A;;\n/a/b;0;B;x;\n")).data()),
              std::string(kTitle) + "\nA: \n\tB = x\n" + kRule);
    // "/k/c" has depth 1 and one tab. A leaf with an empty value prints its label alone.
    // "/k/c/m/v" has depth 3 and gets three tabs, though no "/k/c/m" record exists.
    EXPECT_EQ(std::string(prettyDiagnostics(SoString("/k/c;1;Info;;\n/k/c/e;0;Empty;;\n"
                                                     "/k/c/m/v;0;Version;2.05;\n"))
                              .data()),
              std::string(kTitle) + "\n\tInfo: \n\t\tEmpty\n\t\t\tVersion = 2.05\n" + kRule);
}

TEST(DiagnosticsTreeTest, PrettyFormEndsAtTheFirstMalformedRecord) {
    // Only the record before the bad one is printed. The valid "/c" record after it is dropped
    // too.
    for (const char* bad : {"/b;7;B;x;\n", ";0;B;x;\n", "/b;0;;x;\n"}) {
        const std::string records = std::string("/a;0;A;1;\n") + bad + "/c;0;C;3;\n";
        EXPECT_EQ(std::string(prettyDiagnostics(SoString(records.c_str())).data()),
                  std::string(kTitle) + "A = 1\n" + kRule)
            << bad;
    }
    // Empty input prints only the title and the rule.
    EXPECT_EQ(std::string(prettyDiagnostics(SoString()).data()), std::string(kTitle) + kRule);
}

} // namespace
