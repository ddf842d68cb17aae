// An application asks a host one question after another while the host is stopped for a while:
// the answer to a question that timed out may come late, and must never be taken for the
// answer to the next question.
#include "HoplineCmdFixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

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
};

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

} // namespace
} // namespace hoplinecmd_test
