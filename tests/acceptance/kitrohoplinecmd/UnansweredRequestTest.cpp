// An application whose question a host leaves unanswered (the question expects no answer, or
// the host is stopped and started again) gets its next question to that host answered, and
// is answered by other hosts throughout.
#include "HoplineCmdFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace hoplinecmd_test {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

// How long the harness waits for the asker's line; far longer than any question's own time-out of
// 1 or 5 seconds.
constexpr int kAnswerTimeoutMs = 20000;

class UnansweredRequestTest : public HoplineCmdTest {
protected:
    void SetUp() override {
        HoplineCmdTest::SetUp();
        store().importFile(orvex_melq::fixture::sampleFixturePath());
    }

    // Any of the three status words passes, so this checks that an answer came at all, not which
    // state the host is in; `when` carries the row's name into failure messages.
    static void expectStatus(RunningHost& asker, const std::string& target, const char* when) {
        EXPECT_THAT(asker.exchange(target + " 5 STATUS", kAnswerTimeoutMs),
                    AnyOf(Eq("IDLE"), Eq("PUMPING"), Eq("BUSY")))
            << target << " " << when;
    }
};

// What leaves the host's question unanswered, and what makes the host healthy again.
struct Row {
    const char* name;
    std::function<void(RunningHost& asker, std::unique_ptr<RunningHost>& host,
                       const std::function<std::unique_ptr<RunningHost>()>& restart)>
        harm;
};

// Each row leaves tavrel owing or dropping an answer in its own way before the same checks run.
const Row kRows[] = {
    {"an empty forward word",
     [](RunningHost& asker, std::unique_ptr<RunningHost>&, const auto&) {
         // An empty forward word gets no reply, so the one-second question times out.
         EXPECT_EQ(asker.exchange("tavrel-10.0 1 FWDMESSAGES=", kAnswerTimeoutMs), "Timeout");
     }},
    {"stopped while owing, killed and started again while the asker is idle",
     [](RunningHost& asker, std::unique_ptr<RunningHost>& host, const auto& restart) {
         host->suspend();
         EXPECT_EQ(asker.exchange("tavrel-10.0 1 STATUS", kAnswerTimeoutMs), "Timeout");
         EXPECT_EQ(asker.exchange("tavrel-10.0 1 STATUS", kAnswerTimeoutMs), "Timeout");
         // The suspended host has timed out twice; it is killed and replaced through `restart`,
         // and the 3-second sleep keeps the asker idle while the new host starts.
         host->kill();
         host = restart();
         std::this_thread::sleep_for(std::chrono::seconds(3));
     }},
};

TEST_F(UnansweredRequestTest, TheHostIsAnsweredAgainOnceHealthyAndOthersThroughout) {
    // Every row starts fresh processes, so the harm of one row cannot carry over into the next.
    for (const Row& row : kRows) {
        const auto startTavrel = [this] {
            auto started = startHost({"tavrel-10.0"});
            EXPECT_EQ(started->readyLine(), "ready tavrel-10.0#thread");
            return started;
        };
        auto host = startTavrel();
        auto other = startHost({"ulmon-2.0"});
        ASSERT_EQ(other->readyLine(), "ready ulmon-2.0#thread") << row.name;
        auto asker = startHost({"--converse", "asker-1.0"});
        ASSERT_EQ(asker->readyLine(), "asking") << row.name;

        row.harm(*asker, host, startTavrel);
        // Asking ulmon before and after tavrel shows that the other host is answered both while
        // tavrel was harmed and after its own question.
        expectStatus(*asker, "ulmon-2.0", row.name);
        expectStatus(*asker, "tavrel-10.0", row.name);
        expectStatus(*asker, "ulmon-2.0", row.name);
        asker->stop();
        other->stop();
        EXPECT_EQ(host->stop(), 0) << row.name;
    }
}

} // namespace
} // namespace hoplinecmd_test
