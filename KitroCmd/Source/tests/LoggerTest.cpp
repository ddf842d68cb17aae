/*
 * Checks that a vell::Logger delivers each call only to registered targets of exactly its name,
 * writes it as a ten-field line, and writes nothing for calls missing a required text or below the
 * target's level. Each test registers fresh targets through registeredTarget, logs through a
 * Logger of that name, then reads the target's file back with linesOf and splits each line with
 * fields to compare single fields.
 */
#include "TestSupport.h"

#include "vell/Levels.h"
#include "vell/LogTargetDefault.h"
#include "vell/LogTargetRegistry.h"
#include "vell/Logger.h"

#include <gtest/gtest.h>

#include <memory>

// Some tests hand the logger a null text in place of its format on purpose.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wformat-security"
#endif

namespace {

using vell_test::logLines;

// Splits a line into its ten fields: time, level, four context fields, module, function,
// thread id and message.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // At most nine separators are cut, so a message that itself holds " | " stays whole in the
    // last part; a line with fewer separators gives fewer parts, which the size checks then catch.
    for (int field = 0; field < 9; ++field) {
        const std::size_t bar = line.find(" | ", start);
        if (bar == std::string::npos) {
            break;
        }
        parts.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    // The rest after the last separator found is always appended, so an empty line still gives one
    // empty part.
    parts.push_back(line.substr(start));
    return parts;
}

// A UTF-8 target at level 10 under a name of its own, registered, writing `<name>.log`.
class LoggerTest : public vell_test::PrivateFoldersTest {
protected:
    vell::LogTargetDefault* registeredTarget(const std::string& name) {
        // Targets go into the static targets_ so they stay alive after the test that made them.
        targets_.push_back(std::make_unique<vell::LogTargetDefault>(name.c_str()));
        vell::LogTargetDefault* target = targets_.back().get();
        target->setEncoding(vell::kEncodingUtf8);
        // The name is widened byte by byte, which gives the intended file name only for ASCII
        // names.
        const std::wstring fileName(name.begin(), name.end());
        const std::wstring folder(logFolder_.begin(), logFolder_.end());
        EXPECT_TRUE(target->setFile((fileName + L".log").c_str(), folder.c_str()));
        target->setLevel(vell::kLevelTrace);
        // The file is set before registering because the registry refuses a target that is not
        // open, as the second test shows.
        EXPECT_TRUE(vell::LogTargetRegistry::instance().registerTarget(target));
        return target;
    }
    std::vector<std::string> linesOf(const std::string& name) {
        return logLines(logFolder_ + "/" + name + ".log");
    }

    // Registered targets must outlive the registry's use of them in this process.
    static inline std::vector<std::unique_ptr<vell::LogTargetDefault>> targets_;
};

TEST_F(LoggerTest, LoggerReachesOnlyTargetsOfExactlyItsName) {
    registeredTarget("Exact");
    vell::Logger("Exact").info("%s %d", "seen", 1);
    // Matching is case-sensitive: "exact" and "Other" reach no target, so only one line is
    // written.
    vell::Logger("exact").info("lost");
    vell::Logger("Other").info("lost");
    const auto lines = linesOf("Exact");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("seen 1", fields(lines[0]).back());
}

TEST_F(LoggerTest, RegistrationIsOncePerTargetAndNeedsAnOpenTarget) {
    auto& registry = vell::LogTargetRegistry::instance();
    vell::LogTargetDefault* target = registeredTarget("Twice");
    // A second registration of the same target still answers true but keeps the count at 1, so the
    // warn call below writes one line, not two.
    EXPECT_TRUE(registry.registerTarget(target));
    EXPECT_EQ(1, target->registrationCount());
    vell::Logger("Twice").warn("module", "once");
    EXPECT_EQ(1u, linesOf("Twice").size());

    EXPECT_FALSE(registry.registerTarget(nullptr));
    vell::LogTargetDefault refused("Refused");
    // A relative path in a subfolder with no folder given fails to open, which leaves the target
    // unregistrable.
    EXPECT_FALSE(refused.setFile(L"sub/dir.log", nullptr));
    EXPECT_FALSE(registry.registerTarget(&refused));
    EXPECT_EQ(0, refused.registrationCount());
}

TEST_F(LoggerTest, EveryTargetOfTheNameGetsTheFormattedCall) {
    registeredTarget("Shared");
    vell::LogTargetDefault* second = registeredTarget("Shared");
    std::wstring folder(logFolder_.begin(), logFolder_.end());
    // The second target was opened on Shared.log; this moves it to Shared2.log so each file holds
    // one target's line.
    second->setFile(L"Shared2.log", folder.c_str());
    vell::Logger("Shared").error("mod", "%s=%d", "value", 42);
    EXPECT_EQ("value=42", fields(linesOf("Shared").at(0)).back());
    EXPECT_EQ("value=42", fields(linesOf("Shared2").at(0)).back());
}

TEST_F(LoggerTest, OperationsWriteTheirLevelModuleAndFunction) {
    registeredTarget("Ops");
    vell::Logger logger("Ops");
    logger.trace("t");
    logger.debug(L"d%ls", L"w");
    logger.info("i");
    // A null module is written as an empty module field, not dropped.
    logger.warn(static_cast<const char*>(nullptr), "w");
    logger.error(L"Mod", L"e");
    logger.fatal("Mod", "f");
    // Level 15 is written as [ALL] and kLevelNone as [NONE]; both calls give their module and
    // function, unlike the shorter forms.
    logger.log(15, "Mod", "Func", "l");
    logger.log(vell::kLevelNone, L"M", L"F", L"n");
    const auto lines = linesOf("Ops");
    const std::vector<std::vector<std::string>> expected = {
        {"[TRACE]", "", "", "t"},      {"[DEBUG]", "", "", "dw"},   {"[INFO]", "", "", "i"},
        {"[WARN]", "", "", "w"},       {"[ERROR]", "Mod", "", "e"}, {"[FATAL]", "Mod", "", "f"},
        {"[ALL]", "Mod", "Func", "l"}, {"[NONE]", "M", "F", "n"},
    };
    ASSERT_EQ(expected.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto parts = fields(lines[i]);
        ASSERT_EQ(10u, parts.size()) << lines[i];
        // Indices 1, 6, 7 and 9 are the level, module, function and message fields.
        EXPECT_EQ(expected[i], (std::vector<std::string>{parts[1], parts[6], parts[7], parts[9]}))
            << lines[i];
    }
}

TEST_F(LoggerTest, CallsMissingARequiredTextWriteNothing) {
    registeredTarget("Nulls");
    vell::Logger logger("Nulls");
    const char* none = nullptr;
    const wchar_t* noneWide = nullptr;
    logger.trace(none);
    logger.info(noneWide);
    logger.warn("m", none);
    logger.log(50, "m", "f", none);
    // A null context also drops the call, not only a null message.
    logger.infoWithContext(none, "x");
    logger.infoWithContext(L"c", noneWide);
    logger.warnWithContext("c", none, "x");
    logger.errorWithContext(L"c", noneWide, L"x");
    logger.fatalWithContext("c", "m", none);
    EXPECT_TRUE(linesOf("Nulls").empty());
}

TEST_F(LoggerTest, ContextFieldsComeFromSetContextAndPerCallContext) {
    registeredTarget("Context");
    vell::Logger logger("Context");
    EXPECT_FALSE(logger.setContext(nullptr));
    EXPECT_TRUE(logger.setContext("KitroCmd"));
    logger.infoWithContext("call", "first");
    logger.warnWithContext(L"wide", L"Mod", L"second");
    logger.info("third");
    // Invalid UTF-8 makes setContext answer false, yet the text is still stored with a replacement
    // character, as the fourth line shows.
    EXPECT_FALSE(logger.setContext("bad\xFF"));
    logger.info("fourth");
    const auto lines = linesOf("Context");
    ASSERT_EQ(4u, lines.size());
    const auto first = fields(lines[0]);
    // Field 3 holds the setContext text and field 5 the per-call context; fields 2 and 4 stay
    // empty here.
    EXPECT_EQ((std::vector<std::string>{"", "KitroCmd", "", "call"}),
              std::vector<std::string>(first.begin() + 2, first.begin() + 6));
    EXPECT_EQ("wide", fields(lines[1])[5]);
    EXPECT_EQ("Mod", fields(lines[1])[6]);
    EXPECT_EQ("", fields(lines[2])[5]);
    EXPECT_EQ("bad\xEF\xBF\xBD", fields(lines[3])[3]);
}

TEST_F(LoggerTest, TargetLevelDropsLowerCallsEvenWithAToken) {
    vell::LogTargetDefault* target = registeredTarget("Level");
    target->setLevel(vell::kLevelWarn);
    vell::Logger logger("Level");
    // The debug and info calls fall below warn and are dropped before any token check; the error
    // call holding token-like text is written with the skip notice in place of its message.
    logger.debug("token eyJhbGci.eyJzdWIi");
    logger.info("info");
    logger.error("m", "token eyJhbGci.eyJzdWIi");
    const auto lines = linesOf("Level");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("[WARN]", fields(lines[0])[1]);
    EXPECT_EQ("Found access/device token. Log skipped.", fields(lines[0])[9]);
}

} // namespace
