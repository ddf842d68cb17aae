// Splitting parameter texts into argument words, and the program part of a quoted command line.
#include "Launch/CommandLineWords.h"

#include <gtest/gtest.h>

namespace VoObjects::Hopline {
namespace {

using Words = std::vector<std::string>;

// Only blanks and double quotes split or group words: shell characters and single quotes stay in
// the words, unexpanded. Backslashes change only before a quote, so "C:\Tools" and a trailing pair
// stay whole, and an empty quoted pair gives one empty word.
TEST(SplitCommandLine, FollowsTheQuotingAndBackslashRules) {
    const struct {
        const char* text;
        Words words;
    } cases[] = {
        {"", {}},
        {" \t ", {}},
        {"-specifier kitro-7.0 -nostartupscreen", {"-specifier", "kitro-7.0", "-nostartupscreen"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"with space\" plain", {"with space", "plain"}},
        {"pre\"quoted part\"post", {"prequoted partpost"}},
        {"\"\"", {""}},
        {"\"unterminated quote", {"unterminated quote"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"C:\\Tools\\x.exe", {"C:\\Tools\\x.exe"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"trailing\\\\", {"trailing\\\\"}},
        {"a;b $(rm -rf ~) `x` | y > z & w",
         {"a;b", "$(rm", "-rf", "~)", "`x`", "|", "y", ">", "z", "&", "w"}},
        {"'single quotes' *", {"'single", "quotes'", "*"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitCommandLine(c.text), c.words) << c.text;
    }
}

// The rest keeps its leading blank and its quotes, left for splitCommandLine to split. Without a
// closing quote, the program runs to the end and the rest is empty.
TEST(SplitQuotedProgram, TakesThePathInsideTheQuotesAndKeepsTheRest) {
    const QuotedProgram full = splitQuotedProgram("\"/opt/my app/tool\" -x \"y z\"");
    EXPECT_EQ(full.program, "/opt/my app/tool");
    EXPECT_EQ(full.rest, " -x \"y z\"");
    const QuotedProgram open = splitQuotedProgram("\"/opt/unclosed tool");
    EXPECT_EQ(open.program, "/opt/unclosed tool");
    EXPECT_EQ(open.rest, "");
}

} // namespace
} // namespace VoObjects::Hopline
