// Another application asks a running host for its diagnostics over the wire: the host answers
// with the text, and its own loop goes on while the answer waits for other applications.
#include "HoplineCmdFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace hoplinecmd_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// How long the asking application waits for an answer that takes no other application's.
constexpr const char* kAnswerSeconds = "10";
// How long a count of the host's pumps may take to come.
constexpr int kCountTimeoutMs = 10000;

class DiagnosticsRequestTest : public HoplineCmdTest {
protected:
    void SetUp() override {
        HoplineCmdTest::SetUp();
        store().importFile(orvex_melq::fixture::sampleFixturePath());
    }

    // Starts an application that asks `target` for `command`, with `body` when given.
    std::unique_ptr<RunningHost> ask(const char* target, const char* command, const char* seconds,
                                     const char* body = nullptr) const {
        std::vector<std::string> arguments = {"--ask", "asker-1.0", target, command, seconds};
        if (body != nullptr) {
            arguments.push_back(body);
        }
        return startHost(arguments);
    }

    // Starts the host "tavrel-10.0" beside a listed application, "ulmon-2.0", that holds its
    // command endpoint but is stopped, so that it answers nothing.
    void startHostBesideAStoppedPeer(std::unique_ptr<RunningHost>& stopped,
                                     std::unique_ptr<RunningHost>& host) const {
        stopped = startHost({"ulmon-2.0"});
        ASSERT_EQ(stopped->readyLine(), "ready ulmon-2.0#thread");
        stopped->suspend();
        host = startHost({"tavrel-10.0"});
        ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    }

    // The number of pump calls the host has completed; -1 when it does not answer.
    static long pumpCount(RunningHost& host) {
        const std::string answer = host.exchange("count", kCountTimeoutMs);
        return answer.rfind("pumps ", 0) == 0 ? std::atol(answer.c_str() + 6) : -1;
    }
};

TEST_F(DiagnosticsRequestTest, ListedRunningHostAnswersWithItsDiagnostics) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    // The host's own status belongs to every one of these answers; a value "Timeout" would
    // say that the host asked itself and could not answer.
    const struct {
        const char* command;
        const char* body;
        const char* begin;
        const char* ownTarget;
        const char* timedOut;
    } cases[] = {
        {"DIAGNOSTICS", nullptr, "Hopline Diagnostics\n", "\n\t\t\ttavrel-10.0: ", "Timeout\n"},
        {"INFO", "connector", "/targets;1;Targets;4;\n",
         "\n/targets/running/tavrel-10.0;1;tavrel-10.0;", ";Timeout;\n"},
        {"INFO", "", "/tavrel-10.0;1;tavrel-10.0;", "\n/targets/running/tavrel-10.0;1;tavrel-10.0;",
         ";Timeout;\n"},
    };
    for (const auto& c : cases) {
        auto asker = ask("tavrel-10.0", c.command, kAnswerSeconds, c.body);
        ASSERT_EQ(asker->readyLine(), "asking");
        const std::string answer = asker->readToEnd();
        EXPECT_EQ(asker->stop(), 0);
        EXPECT_THAT(answer, StartsWith(c.begin)) << c.command;
        EXPECT_THAT(answer, HasSubstr(c.ownTarget)) << c.command;
        EXPECT_THAT(answer, Not(HasSubstr(c.timedOut))) << c.command << "\n" << answer;
    }
}

TEST_F(DiagnosticsRequestTest, HostKeepsPumpingWhileItsDiagnosticsWaitForAStoppedPeer) {
    std::unique_ptr<RunningHost> stopped;
    std::unique_ptr<RunningHost> host;
    ASSERT_NO_FATAL_FAILURE(startHostBesideAStoppedPeer(stopped, host));

    // Describing the stopped peer makes the host wait for its echoes for seconds.
    auto asker = ask("tavrel-10.0", "DIAGNOSTICS", "60");
    ASSERT_EQ(asker->readyLine(), "asking");
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the host takes the request
    const long before = pumpCount(*host);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after = pumpCount(*host);
    ASSERT_FALSE(asker->hasOutput()) << "the request was answered before the host was watched";
    EXPECT_GE(before, 0) << "the host's loop stalled";
    EXPECT_GT(after - before, 0) << "the host's loop stalled";

    // The peer goes on, so the host's remaining echoes end soon and the host can stop.
    stopped->resume();
    asker->kill();
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(DiagnosticsRequestTest, HostAnswersOtherRequestsWhileItsDiagnosticsWaitForAStoppedPeer) {
    std::unique_ptr<RunningHost> stopped;
    std::unique_ptr<RunningHost> host;
    ASSERT_NO_FATAL_FAILURE(startHostBesideAStoppedPeer(stopped, host));

    // The running check asks what check_running asks; started first, it asks at once.
    auto checker = startHost({"--converse", "checker-1.0"});
    ASSERT_EQ(checker->readyLine(), "asking");
    const auto asked = std::chrono::steady_clock::now();
    auto asker = ask("tavrel-10.0", "DIAGNOSTICS", "60");
    ASSERT_EQ(asker->readyLine(), "asking");
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the host takes the request
    EXPECT_EQ(checker->exchange("tavrel-10.0 2 ECHO_REQUEST", kCountTimeoutMs), "ECHO_RESPONSE");
    ASSERT_FALSE(asker->hasOutput()) << "the diagnostics were done before the check";
    EXPECT_EQ(checker->stop(), 0);

    // The stopped peer's questions share one deadline: its status, the shortest, ends them.
    const std::string answer = asker->readToEnd();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_THAT(answer, StartsWith("Hopline Diagnostics\n"));
    EXPECT_THAT(answer, HasSubstr("\n\t\t\tulmon-2.0: Timeout\n"));
    EXPECT_LT(took, std::chrono::seconds(12)) << "the stopped peer's time-outs were added up";
    stopped->resume();
    EXPECT_EQ(asker->stop(), 0);
    EXPECT_EQ(host->stop(), 0);
}

} // namespace
} // namespace hoplinecmd_test
