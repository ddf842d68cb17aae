// An application asks a host one question after another while the host is stopped for a while:
// the answer to a question that timed out may come late, and must never be taken for the
// answer to the next question.
#include "HoplineCmdFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hoplinecmd_test {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;

constexpr int kAnswerTimeoutMs = 20000;

class LateReplyTest : public HoplineCmdTest {
protected:
    void SetUp() override {
        HoplineCmdTest::SetUp();
        store().importFile(orvex_melq::fixture::sampleFixturePath());
    }

    // Asks the host `command` within `seconds`; the answer is "Timeout" or the command's own,
    // never another command's.
    static std::string askHost(RunningHost& asker, const std::string& command, int seconds) {
        const std::string answer = asker.exchange(
            "tavrel-10.0 " + std::to_string(seconds) + " " + command, kAnswerTimeoutMs);
        if (answer == "Timeout") {
            return answer;
        }
        if (command == "WHO") {
            EXPECT_EQ(answer, "UNDEFINED") << "asked " << command;
        } else if (command == "STATUS") {
            EXPECT_THAT(answer, AnyOf(Eq("IDLE"), Eq("PUMPING"), Eq("BUSY")))
                << "asked " << command;
        } else {
            EXPECT_THAT(answer, HasSubstr("tavrel-10.0")) << "asked " << command;
        }
        return answer;
    }

    // Lets the stopped `host` go on after `stop`, on a thread of its own.
    static std::thread resumeAfter(RunningHost& host, std::chrono::milliseconds stop) {
        return std::thread([&host, stop] {
            std::this_thread::sleep_for(stop);
            host.resume();
        });
    }
};

constexpr const char* kCommands[] = {"WHO", "STATUS", "LAUNCHPARAMS"};

TEST_F(LateReplyTest, EachQuestionGetsItsOwnAnswerAfterOneTimedOut) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    auto asker = startHost({"--converse", "asker-1.0"});
    ASSERT_EQ(asker->readyLine(), "asking");

    // Stopped for about two seconds: "WHO" times out, and "STATUS" is asked while the host
    // still holds the unanswered "WHO", which it answers first once it goes on.
    host->suspend();
    EXPECT_EQ(asker->exchange("tavrel-10.0 1 WHO", kAnswerTimeoutMs), "Timeout");
    std::thread resumer([&host] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        host->resume();
    });
    const std::string status = asker->exchange("tavrel-10.0 10 STATUS", kAnswerTimeoutMs);
    resumer.join();
    EXPECT_THAT(status, AnyOf(Eq("IDLE"), Eq("PUMPING"), Eq("BUSY")));
    EXPECT_THAT(asker->exchange("tavrel-10.0 10 LAUNCHPARAMS", kAnswerTimeoutMs),
                HasSubstr("tavrel-10.0"));
    EXPECT_EQ(asker->exchange("tavrel-10.0 10 WHO", kAnswerTimeoutMs), "UNDEFINED");
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(LateReplyTest, NoAnswerBelongsToAnotherQuestionWhileTheHostStopsForSeveralTimeOuts) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    auto asker = startHost({"--converse", "asker-1.0"});
    ASSERT_EQ(asker->readyLine(), "asking");

    // Stopped for seven seconds while one-second questions follow one another: the host owes
    // the answer to the first of them, and is asked nothing more until it has come.
    host->suspend();
    std::thread resumer = resumeAfter(*host, std::chrono::seconds(7));
    int timedOut = 0;
    for (int i = 0; i < 18; ++i) {
        timedOut += askHost(*asker, kCommands[i % 3], 1) == "Timeout" ? 1 : 0;
    }
    resumer.join();
    EXPECT_GE(timedOut, 6);
    for (const char* command : kCommands) {
        EXPECT_NE(askHost(*asker, command, 10), "Timeout") << command;
    }
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(LateReplyTest, NoAnswerBelongsToAnotherQuestionWhileTheHostStopsForHalfAMinute) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    auto asker = startHost({"--converse", "asker-1.0"});
    ASSERT_EQ(asker->readyLine(), "asking");

    // One-second questions for as long as the host is stopped: it owes the answers to the
    // first two of them, on two reply streams, and is asked nothing more until one has come.
    const auto stop = std::chrono::seconds(30);
    const auto resumed = std::chrono::steady_clock::now() + stop;
    host->suspend();
    std::thread resumer = resumeAfter(*host, stop);
    int asked = 0;
    int timedOut = 0;
    while (std::chrono::steady_clock::now() < resumed) {
        timedOut += askHost(*asker, kCommands[asked++ % 3], 1) == "Timeout" ? 1 : 0;
    }
    resumer.join();
    EXPECT_GE(timedOut, 20);
    for (const char* command : kCommands) {
        EXPECT_NE(askHost(*asker, command, 10), "Timeout") << command;
    }
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(LateReplyTest, WithEveryReplyNameTakenAQuestionTimesOutRatherThanTakeAnotherAnswer) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    // Eight more applications of the asker's name hold the other eight reply names.
    std::vector<std::unique_ptr<RunningHost>> others;
    for (int i = 0; i < 8; ++i) {
        others.push_back(startHost({"--converse", "asker-1.0"}));
        ASSERT_EQ(others.back()->readyLine(), "asking");
    }
    auto asker = startHost({"--converse", "asker-1.0"});
    ASSERT_EQ(asker->readyLine(), "asking");

    host->suspend();
    std::thread resumer = resumeAfter(*host, std::chrono::milliseconds(2500));
    EXPECT_EQ(askHost(*asker, "WHO", 1), "Timeout");
    // The only reply stream is owed the answer to "WHO".
    EXPECT_EQ(askHost(*asker, "STATUS", 1), "Timeout");
    resumer.join();
    for (const char* command : {"LAUNCHPARAMS", "WHO", "STATUS"}) {
        EXPECT_NE(askHost(*asker, command, 10), "Timeout") << command;
    }
    asker->stop();
    for (auto& other : others) {
        other->stop();
    }
    EXPECT_EQ(host->stop(), 0);
}

} // namespace
} // namespace hoplinecmd_test
