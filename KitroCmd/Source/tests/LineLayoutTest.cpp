/*
 * Pins the text of one log line built by LogTargetDefault::formatLine: time stamp, bracketed level
 * name, four context fields, module, function, thread id and message, joined by " | ". Further
 * tests cover escaping of control characters, millisecond digits and the clock behind time zero.
 * They also cover level names, the access-token filter that replaces a whole message, and masking
 * of credential values inside XML-like tags.
 */
#include "TestSupport.h"

#include "vell/Levels.h"
#include "vell/LineLayout.h"
#include "vell/LogTargetDefault.h"

#include "platform/ThreadId.h"

#include <gtest/gtest.h>

namespace {

using vell_test::PrivateFoldersTest;

// 7 March 2024, 14:05:09.042 UTC.
constexpr std::int64_t kTimestampMs = 1709820309042;

// The thread field is the calling thread's id, so expected lines are built at run time.
std::wstring threadId() {
    return std::to_wstring(platform::currentThreadId());
}

class LineLayoutTest : public PrivateFoldersTest {};

TEST_F(LineLayoutTest, LineHasTimeLevelContextModuleFunctionThreadAndMessage) {
    vell::LogTargetDefault target("KitroCoreLib");
    const vell::ContextFields context = {L"one", L"KitroCmd", L"three", L"four"};
    EXPECT_EQ(L"03/07/24 14:05:09:042 | [ERROR] | one | KitroCmd | three | four | Module | "
              L"Function | " +
                  threadId() + L" | Something failed",
              target.formatLine(kTimestampMs, vell::kLevelError, context, L"Module", L"Function",
                                L"Something failed"));
}

TEST_F(LineLayoutTest, EmptyFieldsKeepTheirSeparators) {
    vell::LogTargetDefault target("KitroCoreLib");
    const vell::ContextFields context = {L"", L"KitroCmd", L"", L""};
    // Each empty field still adds its " | ", so an empty field shows as two blanks between bars.
    EXPECT_EQ(L"03/07/24 14:05:09:042 | [WARN] |  | KitroCmd |  |  |  |  | " + threadId() +
                  L" | text",
              target.formatLine(kTimestampMs, vell::kLevelWarn, context, L"", L"", L"text"));
}

// Bars in the fields before the message are escaped too, so every line has the same number of
// separators; the message keeps its own.
TEST_F(LineLayoutTest, ControlCharactersOfOutsideTextAreEscaped) {
    vell::LogTargetDefault target("KitroCoreLib");
    const vell::ContextFields context = {L"", L"Host\r\n03/07/24 14:05:09:042 | [FATAL] | forged",
                                         L"tab\there", L"nul" + std::wstring(1, L'\0')};
    // CR and LF become \r and \n, and tab, NUL, DEL, ESC and U+0085 become \x with two hex digits.
    // The forged text after CR LF therefore stays inside the one line. Backslashes and é in the
    // message pass through unchanged.
    EXPECT_EQ(L"03/07/24 14:05:09:042 | [ERROR] |  | Host\\r\\n03/07/24 14:05:09:042 \\x7C [FATAL] "
              L"\\x7C forged | tab\\x09here | nul\\x00 | mod\\x7F\\x7C | fn\\x85 | " +
                  threadId() + L" | one\\ntwo\\x1B[31m C:\\Users\\caf\u00e9 | a|b",
              target.formatLine(kTimestampMs, vell::kLevelError, context, L"mod\x7f|", L"fn\x85",
                                L"one\ntwo\x1b[31m C:\\Users\\caf\u00e9 | a|b"));
}

TEST_F(LineLayoutTest, MillisecondsHaveThreeDigitsAndTimeZeroMeansNow) {
    vell::LogTargetDefault target("KitroCoreLib");
    const std::wstring early = target.formatLine(1709820309007, 30, {}, L"", L"", L"");
    // 21 characters of time plus " | [INFO] | " make 33. Level 30 is INFO, and 7 ms is padded to
    // 007.
    EXPECT_EQ(L"03/07/24 14:05:09:007 | [INFO] | ", early.substr(0, 33));

    // One target's lines in turn: within a second, into the next one and back again.
    const std::pair<std::int64_t, const wchar_t*> times[] = {
        {1709820309999, L"03/07/24 14:05:09:999"}, {1709820310000, L"03/07/24 14:05:10:000"},
        {1709820310050, L"03/07/24 14:05:10:050"}, {1709820309100, L"03/07/24 14:05:09:100"},
        {1709906709100, L"03/08/24 14:05:09:100"}, {-1500, L"12/31/69 23:59:59:-500"}};
    // The same target formats a later second, then an earlier one and the next day, each
    // correctly. -1500 ms splits by truncating division into second -1 and remainder -500.
    for (const auto& [timestampMs, text] : times) {
        EXPECT_EQ(
            text,
            target.formatLine(timestampMs, 30, {}, L"", L"", L"").substr(0, std::wcslen(text)));
    }

    target.setClock([] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(kTimestampMs));
    });
    // With timestamp 0 the time comes from the clock set here, which returns kTimestampMs.
    EXPECT_EQ(L"03/07/24 14:05:09:042", target.formatLine(0, 30, {}, L"", L"", L"").substr(0, 21));
}

TEST(LevelNames, EachLevelHasItsNameAndOtherValuesAreAll) {
    // Only 10 to 70 in steps of ten have names; 15, 0 and -1 all print as ALL.
    const std::pair<int, const wchar_t*> cases[] = {
        {10, L"TRACE"}, {20, L"DEBUG"}, {30, L"INFO"}, {40, L"WARN"}, {50, L"ERROR"},
        {60, L"FATAL"}, {70, L"NONE"},  {15, L"ALL"},  {0, L"ALL"},   {-1, L"ALL"}};
    for (const auto& [level, name] : cases) {
        EXPECT_STREQ(name, vell::levelName(level)) << level;
    }
}

TEST(AccessTokenFilter, FindsEncodedHeaderFollowedByEncodedPayload) {
    // A match needs eyJ and, later, .eyJ, in exactly that letter case. In the fourth case no .eyJ
    // follows any eyJ.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig", true},
        {L"Bearer eyJ.eyJ", true},
        {L"eyJhbGciOiJIUzI1NiJ9 without payload", false},
        {L"payload first .eyJzdWIi then eyJhbGci", false},
        {L"eyj.eyj in other letter case", false},
        {L"", false},
    };
    for (const auto& [message, found] : cases) {
        EXPECT_EQ(found, vell::containsAccessToken(message)) << message;
    }
}

TEST_F(LineLayoutTest, TokenReplacesTheMessageAndShowsAsWarnWithoutMasking) {
    vell::LogTargetDefault target("KitroCoreLib");
    const std::wstring line =
        target.formatLine(kTimestampMs, vell::kLevelError, {}, L"", L"",
                          L"<password>secret</password> eyJhbGci.eyJzdWIi.sig");
    // The line is logged at ERROR yet shows WARN, and its message is only kAccessTokenNotice.
    EXPECT_NE(std::wstring::npos, line.find(L" | [WARN] | "));
    EXPECT_EQ(L"Found access/device token. Log skipped.",
              line.substr(line.size() - std::wcslen(vell::kAccessTokenNotice)));
    EXPECT_EQ(std::wstring::npos, line.find(L"secret"));
}

TEST_F(LineLayoutTest, CredentialValuesAreMasked) {
    vell::LogTargetDefault target("KitroCoreLib");
    // Tags match in any letter case and keep their own spelling. A value becomes **** only between
    // a matching open and close tag. Empty values stay empty, only the first pair of a tag is
    // masked, and token is not masked.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"<password>hunter2</password>", L"<password>****</password>"},
        {L"<PassWord>Hunter2</PASSWORD> kept", L"<PassWord>****</PASSWORD> kept"},
        {L"<password></password>", L"<password></password>"},
        {L"<password>open without closing", L"<password>open without closing"},
        {L"</password> before <password>x", L"</password> before <password>x"},
        {L"<password>a</password><password>b</password>",
         L"<password>****</password><password>b</password>"},
        {L"<user>Ann</user><proxy-password>p</proxy-password><username>ann</username>",
         L"<user>****</user><proxy-password>****</proxy-password><username>****</username>"},
        {L"<proxyuser>u</proxyuser><proxyusername>n</proxyusername>"
         L"<proxypassword>q</proxypassword>",
         L"<proxyuser>****</proxyuser><proxyusername>****</proxyusername>"
         L"<proxypassword>****</proxypassword>"},
        {L"<proxy-user>u</proxy-user> <token>t</token>",
         L"<proxy-user>****</proxy-user> <token>t</token>"},
    };
    for (const auto& [message, masked] : cases) {
        EXPECT_EQ(masked, target.maskCredentials(message)) << message;
    }
}

} // namespace
