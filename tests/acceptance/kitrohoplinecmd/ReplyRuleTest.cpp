// Which answer belongs to which question, with real processes: hosts stopped for long, asked
// by one thread, by several threads at once, and by successive holders of one reply name. Most
// questions here have unique answers: a host answers "FWDERRORS=u<n>" with "u<n>", so an answer
// taken for another question shows as such. No answer is ever taken for another question, a host
// is answered again soon after it goes on, and a silent host holds up no other.
#include "AskingTally.h"
#include "HoplineCmdFixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hoplinecmd_test {
namespace {

using ::testing::AnyOf;
using ::testing::Eq;

constexpr int kAnswerTimeoutMs = 20000;
constexpr const char* kAsker = "asker-1.0";

// The question with a unique answer, and that answer.
std::string uniqueQuestion(int n) {
    return "FWDERRORS=u" + std::to_string(n);
}
std::string uniqueAnswer(int n) {
    return "u" + std::to_string(n);
}

class ReplyRuleTest : public HoplineCmdTest {
protected:
    std::unique_ptr<RunningHost> startTarget(const std::string& specifier) {
        auto host = startHost({specifier});
        EXPECT_EQ(host->readyLine(), "ready " + specifier + "#thread");
        return host;
    }

    std::unique_ptr<RunningHost> startAsker() {
        auto asker = startHost({"--converse", kAsker});
        EXPECT_EQ(asker->readyLine(), "asking");
        return asker;
    }

    // Runs an application that asks in threads for `seconds`, pausing `pauseMs` after each
    // question (the test host's "--threads" mode, `askings` as its triples "<target> <time-out>
    // <command>"), and gives its output.
    std::string askInThreads(int seconds, int pauseMs, const std::vector<std::string>& askings) {
        std::vector<std::string> arguments{"--threads", kAsker, std::to_string(seconds),
                                           std::to_string(pauseMs)};
        arguments.insert(arguments.end(), askings.begin(), askings.end());
        const RunResult result = runHost(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }

    // Asks tavrel one question as the next holder of the asker's reply name.
    using NextHolderAsks = std::function<std::string(const std::string& question, int seconds)>;

    // Two holders in turn ask the stopped host and give up; the host goes on a second later,
    // while a third holder waits for its answer; then a fourth asks. The late answers to the
    // first two reach whoever holds the name then, and must be nobody's answer.
    static void expectOwnAnswersAcrossHolders(RunningHost& host, const NextHolderAsks& ask) {
        host.suspend();
        EXPECT_EQ(ask(uniqueQuestion(1), 1), "Timeout");
        EXPECT_EQ(ask(uniqueQuestion(2), 1), "Timeout");
        std::thread resumer([&host] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            host.resume();
        });
        EXPECT_THAT(ask(uniqueQuestion(3), 5), AnyOf(Eq(uniqueAnswer(3)), Eq("Timeout")));
        resumer.join();
        EXPECT_EQ(ask(uniqueQuestion(4), 5), uniqueAnswer(4));
    }
};

TEST_F(ReplyRuleTest, AfterAStopPastTheAgeNoAnswerIsTakenForAnotherAndTheHostAnswersAgain) {
    auto host = startTarget("tavrel-10.0");
    auto asker = startAsker();

    // Two-second questions one after another while the host is stopped for 75 seconds, past
    // the age at which what it owes may stop holding it up; it goes on in the middle of one.
    host->suspend();
    std::atomic<bool> resumed{false};
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(75));
        host->resume();
        resumed = true;
    });
    std::vector<std::pair<std::string, std::string>> afterResuming; // own answer, answer
    for (int n = 1; afterResuming.size() < 5; ++n) {
        const bool asResumed = resumed;
        const std::string answer =
            asker->exchange("tavrel-10.0 2 " + uniqueQuestion(n), kAnswerTimeoutMs);
        if (answer.empty()) {
            ADD_FAILURE() << "the asker ended at " << uniqueQuestion(n);
            break;
        }
        EXPECT_THAT(answer, AnyOf(Eq(uniqueAnswer(n)), Eq("Timeout"))) << uniqueQuestion(n);
        if (asResumed) {
            afterResuming.emplace_back(uniqueAnswer(n), answer);
        }
    }
    resumer.join();
    ASSERT_GE(afterResuming.size(), 2u);
    EXPECT_TRUE(afterResuming[0].second == afterResuming[0].first ||
                afterResuming[1].second == afterResuming[1].first)
        << "after resuming: " << afterResuming[0].second << ", " << afterResuming[1].second;
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(ReplyRuleTest, SuccessiveProcessesNeverTakeEachOthersAnswers) {
    auto host = startTarget("tavrel-10.0");
    expectOwnAnswersAcrossHolders(*host, [this](const std::string& question, int seconds) {
        const RunResult result =
            runHost({"--ask", kAsker, "tavrel-10.0", question, std::to_string(seconds)});
        const std::string asking = "asking\n";
        return result.out.rfind(asking, 0) == 0 ? result.out.substr(asking.size()) : result.out;
    });
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(ReplyRuleTest, OneProcessNeverTakesTheAnswersOfItsOwnLifeBeforeARestart) {
    auto host = startTarget("tavrel-10.0");
    auto asker = startAsker();
    bool first = true;
    expectOwnAnswersAcrossHolders(*host, [&](const std::string& question, int seconds) {
        if (!std::exchange(first, false)) {
            EXPECT_EQ(asker->exchange("restart", kAnswerTimeoutMs), "restarted");
        }
        return asker->exchange("tavrel-10.0 " + std::to_string(seconds) + " " + question,
                               kAnswerTimeoutMs);
    });
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(ReplyRuleTest, AQuestionThatExpectsNoAnswerHoldsUpNoOtherHost) {
    auto bravo = startTarget("bravo-1.0");
    auto charlie = startTarget("charlie-1.0");

    // One thread clears bravo's forwarding again and again, which bravo leaves unanswered.
    const std::string output =
        askInThreads(9, 10, {"bravo-1.0", "5", "FWDERRORS=", "charlie-1.0", "1", "STATUS"});
    const std::vector<AskingTally> tallies = parseTallies(output);
    const AskingTally toBravo = tallyFor(tallies, "bravo-1.0");
    const AskingTally toCharlie = tallyFor(tallies, "charlie-1.0");
    EXPECT_EQ(toBravo.wrong, 0) << output;
    EXPECT_GE(toBravo.asked, 2) << output;
    EXPECT_GT(toCharlie.asked, 0) << output;
    EXPECT_EQ(toCharlie.answered, toCharlie.asked) << output;
    EXPECT_EQ(bravo->stop(), 0);
    EXPECT_EQ(charlie->stop(), 0);
}

TEST_F(ReplyRuleTest, AStoppedHostHoldsUpNoThreadThatAsksAHealthyOne) {
    auto charlie = startTarget("charlie-1.0");
    auto delta = startTarget("delta-1.0");

    // Four threads ask charlie while a fifth asks delta, which is stopped throughout, with
    // five-second time-outs: a question to delta that held up charlie's would hold them up for
    // five of charlie's time-outs. The pause after each question leaves charlie's pump thread
    // (one pass every 100 ms) time to answer the four threads without their crowding each other
    // out, so nearly every question to charlie is answered, and none gets another's answer. How
    // much time-outs to charlie grow beside delta when the threads ask without pause, the
    // benchmark bench_hopline_stopped_neighbour measures.
    delta->suspend();
    std::vector<std::string> askings;
    for (int i = 0; i < 4; ++i) {
        askings.insert(askings.end(), {"charlie-1.0", "1", "STATUS"});
    }
    askings.insert(askings.end(), {"delta-1.0", "5", "STATUS"});
    const std::string output = askInThreads(12, 500, askings);
    const std::vector<AskingTally> tallies = parseTallies(output);
    const AskingTally toCharlie = tallyFor(tallies, "charlie-1.0");
    const AskingTally toDelta = tallyFor(tallies, "delta-1.0");
    EXPECT_EQ(toCharlie.wrong + toDelta.wrong, 0) << output;
    EXPECT_GT(toDelta.asked, 0) << output;
    EXPECT_GT(toCharlie.asked, 0) << output;
    EXPECT_LE(toCharlie.timedOut * 20, toCharlie.asked) << output; // at most 5 %
    EXPECT_EQ(delta->stop(), 0);
    EXPECT_EQ(charlie->stop(), 0);
}

TEST_F(ReplyRuleTest, SendsWithoutTimeOutAreAllWrittenAndAnswerNoLaterQuestion) {
    auto host = startTarget("tavrel-10.0");
    auto asker = startAsker();
    // Six fit in the host's mailbox at once (it holds some ten): every one is written. More
    // can meet a full mailbox, which its pump thread empties one block a pass.
    std::vector<std::string> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(asker->exchange("tavrel-10.0 0 STATUS", kAnswerTimeoutMs));
    }
    EXPECT_EQ(results, std::vector<std::string>(6, "NOERROR"));
    EXPECT_EQ(asker->exchange("tavrel-10.0 5 " + uniqueQuestion(1), kAnswerTimeoutMs),
              uniqueAnswer(1));
    EXPECT_EQ(asker->exchange("tavrel-10.0 5 " + uniqueQuestion(2), kAnswerTimeoutMs),
              uniqueAnswer(2));
    asker->stop();
    EXPECT_EQ(host->stop(), 0);
}

} // namespace
} // namespace hoplinecmd_test
