// A target that leaves requests unanswered, for whatever reason, is reachable again once it is
// healthy, and never cuts the asking process off from other targets; no answer is ever taken
// for another question's.
#include "Endpoint/EchoRequest.h"

#include "EndpointTestSupport.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "Endpoint/ReplyRule.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace endpointtest {
namespace {

using transporttest::Peer;
using namespace VoObjects::Hopline;
using namespace std::chrono_literals;

// A pump thread's handler that answers nothing, as an application's own handler may.
class MuteHandler : public VoObjects::ThreadMsgHandler {
public:
    using ThreadMsgHandler::ThreadMsgHandler;
    int32_t handle(int32_t, Message&, SoString*) override { return 0; }
};

// A target's command endpoint served by a thread of the test. Answering, it replies "re:" and
// the request's command; it can drop requests (as when they are pushed out of a full list),
// lose its replies on the way, or stop reading (as a stopped process), and be started again
// under its name.
class ScriptedTarget {
public:
    enum class Mode { Answer, Drop, LoseReply, Stopped };

    explicit ScriptedTarget(const char* name) : name_(name), endpoint_(createStream(name)) {
        serving_ = std::thread([this] { serve(); });
    }
    ~ScriptedTarget() {
        done_ = true;
        serving_.join();
    }

    bool isOpen() {
        std::lock_guard<std::mutex> guard(lock_);
        return endpoint_ != nullptr && endpoint_->isOpen();
    }
    void setMode(Mode mode) { mode_ = mode; }
    // Closes the endpoint, dropping what it has not read, and opens it again at once.
    void restart() {
        std::lock_guard<std::mutex> guard(lock_);
        endpoint_.reset();
        endpoint_.reset(createStream(name_.c_str()));
    }

private:
    void serve() {
        while (!done_) {
            std::this_thread::sleep_for(5ms);
            std::lock_guard<std::mutex> guard(lock_);
            const Mode mode = mode_;
            if (mode == Mode::Stopped || endpoint_ == nullptr || !endpoint_->receive()) {
                continue;
            }
            Message request;
            request.parse(endpoint_->takeReceived().data());
            if (mode == Mode::Drop) {
                continue;
            }
            const std::string answer = std::string("re:") + request.header("ECHO_REQUEST").data();
            if (mode == Mode::LoseReply) {
                request.sender.assign("nobody-1.0#ping");
            }
            Message reply;
            reply.sender = endpoint_->name();
            reply.target = request.sender;
            reply.type.assign("ping");
            // As a pump thread does: the request's body comes back with the answer.
            reply.body = request.body;
            reply.setHeader("ECHO_REQUEST", answer.c_str());
            SoString text;
            if (reply.toText(text)) {
                endpoint_->send(reply.target, text);
            }
        }
    }

    std::string name_;
    std::mutex lock_;
    std::unique_ptr<InterAppStream> endpoint_;
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<bool> done_{false};
    std::thread serving_;
};

using Mode = ScriptedTarget::Mode;

// Everything one row needs: a target with a pump thread ("pump-1.0", whose "MUTE" answers
// nothing), a scripted target ("scripted-1.0"), and another application ("other-1.0") that
// must stay reachable throughout.
class OwedReplyTest : public EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        openPingStream("kitro-7.0");
        other_ = startColourPeer("other-1.0", "green");
        pump_ = startColourPeer("pump-1.0", "blue", [](FakeContext& context) {
            context.thread()->addHandler("MUTE", new MuteHandler(&context));
        });
        scripted_ = std::make_unique<ScriptedTarget>("scripted-1.0#thread");
        ASSERT_TRUE(scripted_->isOpen());
    }
    void TearDown() override {
        setOwedReplyAge(60s);
        scripted_.reset();
        EndpointTest::TearDown();
    }

public:
    // Asks `target` and checks that the answer is "Timeout" or the one `command` gets:
    // the colour for "COLOUR", "re:" and the command from the scripted target.
    std::string ask(const char* target, const std::string& command, int64_t timeout) {
        const std::string answer =
            echoRequest(target, true, command.c_str(), 42, timeout, nullptr, nullptr).data();
        if (answer != kTimeoutWord) {
            const std::string own = std::string(target) == "scripted-1.0" ? "re:" + command
                                    : std::string(target) == "other-1.0"  ? "green"
                                                                          : "blue";
            EXPECT_EQ(own, answer) << "asked " << target << " " << command;
        }
        return answer;
    }

    void expectOtherAnswers(const char* when) {
        EXPECT_EQ("green", ask("other-1.0", "COLOUR", 5)) << when;
    }

protected:
    std::unique_ptr<Peer> other_;
    std::unique_ptr<Peer> pump_;
    std::unique_ptr<ScriptedTarget> scripted_;
    std::vector<std::unique_ptr<InterAppStream>> heldNames_;
};

// One way for a target to leave requests unanswered, and for it to become healthy again.
struct Row {
    const char* name;
    const char* target;
    // The age at which debts end; 0: the default of 60 seconds.
    std::chrono::milliseconds age;
    // Eight other processes of the asker's application hold the other eight reply names.
    bool namesTaken;
    std::function<void(OwedReplyTest&, ScriptedTarget&)> harm;
    std::function<void(ScriptedTarget&)> heal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class OwedReplyRows : public OwedReplyTest, public ::testing::WithParamInterface<Row> {};

// Two questions the target leaves unanswered: it owes on two streams.
void askTwiceUnanswered(OwedReplyTest& test, const char* target, const char* command) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kTimeoutWord, test.ask(target, command, 1));
        test.expectOtherAnswers("while it owes");
    }
}

const Row kRows[] = {
    {"EmptyForwardWords", "pump-1.0", 0ms, false,
     [](OwedReplyTest& test, ScriptedTarget&) {
         for (const char* word : {"FWDMESSAGES=", "FWDLOGS=", "FWDERRORS="}) {
             EXPECT_EQ(kTimeoutWord, test.ask("pump-1.0", word, 1)) << word;
         }
     },
     nullptr},
    {"EmptyForwardWordInAGathering", "pump-1.0", 0ms, false,
     [](OwedReplyTest&, ScriptedTarget&) {
         std::vector<CommandQuestion> questions = {
             {SoString("pump-1.0"), SoString("FWDMESSAGES="), 0, {}, {}},
             {SoString("pump-1.0"), SoString("FWDLOGS="), 1, {}, {}},
             {SoString("pump-1.0"), SoString("COLOUR"), 3, {}, {}},
         };
         gatherEchoes(questions, 9, nullptr);
         EXPECT_STREQ(kNoError, questions[0].answer.data());
         EXPECT_STREQ(kTimeoutWord, questions[1].answer.data());
         EXPECT_STREQ("blue", questions[2].answer.data());
     },
     nullptr},
    {"RequestsDroppedByTheTarget", "scripted-1.0", 2000ms, false,
     [](OwedReplyTest& test, ScriptedTarget& scripted) {
         scripted.setMode(Mode::Drop);
         askTwiceUnanswered(test, "scripted-1.0", "DROPPED");
     },
     [](ScriptedTarget& scripted) { scripted.setMode(Mode::Answer); }},
    {"RepliesLostOnTheWay", "scripted-1.0", 2000ms, false,
     [](OwedReplyTest& test, ScriptedTarget& scripted) {
         scripted.setMode(Mode::LoseReply);
         askTwiceUnanswered(test, "scripted-1.0", "LOST");
     },
     [](ScriptedTarget& scripted) { scripted.setMode(Mode::Answer); }},
    {"StoppedWhileOwingThenStartedAgainUnderItsName", "scripted-1.0", 0ms, false,
     [](OwedReplyTest& test, ScriptedTarget& scripted) {
         scripted.setMode(Mode::Stopped);
         askTwiceUnanswered(test, "scripted-1.0", "STOPPED");
     },
     [](ScriptedTarget& scripted) {
         // Started again while the asker is idle: it never finds the name free.
         scripted.restart();
         scripted.setMode(Mode::Answer);
     }},
    {"EmptyForwardWordWithEveryOtherNameTaken", "pump-1.0", 0ms, true,
     [](OwedReplyTest& test, ScriptedTarget&) {
         EXPECT_EQ(kTimeoutWord, test.ask("pump-1.0", "FWDMESSAGES=", 1));
     },
     nullptr},
    {"StoppedTargetOwingOnTheOnlyName", "scripted-1.0", 0ms, true,
     [](OwedReplyTest& test, ScriptedTarget& scripted) {
         scripted.setMode(Mode::Stopped);
         EXPECT_EQ(kTimeoutWord, test.ask("scripted-1.0", "STOPPED", 1));
         test.expectOtherAnswers("while it owes");
         // Owing on the only name, it is asked nothing more.
         EXPECT_EQ(kTimeoutWord, test.ask("scripted-1.0", "WAITING", 1));
         test.expectOtherAnswers("while it owes");
     },
     // Goes on: its late answer pays.
     [](ScriptedTarget& scripted) { scripted.setMode(Mode::Answer); }},
    {"AHandlerThatAnswersNothing", "pump-1.0", 2000ms, false,
     [](OwedReplyTest& test, ScriptedTarget&) { askTwiceUnanswered(test, "pump-1.0", "MUTE"); },
     nullptr},
};

TEST_P(OwedReplyRows, TheTargetIsAnsweredAgainOnceHealthyAndOthersThroughout) {
    const Row& row = GetParam();
    if (row.age.count() > 0) {
        setOwedReplyAge(row.age);
    }
    if (row.namesTaken) {
        for (int i = 0; i < 8; ++i) {
            heldNames_.emplace_back(createStream("kitro-7.0#ping"));
            ASSERT_NE(nullptr, heldNames_.back());
        }
    }
    row.harm(*this, *scripted_);
    expectOtherAnswers("after the harm");
    if (row.heal) {
        row.heal(*scripted_);
    }
    const char* command = std::string(row.target) == "scripted-1.0" ? "HEALED" : "COLOUR";
    // Within one debt's age at most: the first question, at the latest the second.
    const std::string first = ask(row.target, command, 5);
    if (first == kTimeoutWord) {
        EXPECT_NE(kTimeoutWord, ask(row.target, command, 5)) << "neither question answered";
    }
    expectOtherAnswers("once healed");
}

INSTANTIATE_TEST_SUITE_P(EachWayToLeaveARequestUnanswered, OwedReplyRows,
                         ::testing::ValuesIn(kRows), [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace endpointtest

namespace endpointtest {
namespace {

TEST_F(OwedReplyTest, ThreadsAskingWhileATargetStopsAndGoesOnNeverGetAnotherQuestionsAnswer) {
    setOwedReplyAge(1500ms);
    std::atomic<bool> asking{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&, t] {
            for (int round = 0; asking; ++round) {
                // Unique commands: "ask" checks each answer is that command's own.
                const std::string command = "Q" + std::to_string(t) + "-" + std::to_string(round);
                const char* target = t % 2 == 0 ? "scripted-1.0" : "other-1.0";
                answered += ask(target, t % 2 == 0 ? command : "COLOUR", 1) != kTimeoutWord;
            }
        });
    }
    // Stops and goes on, drops and loses, now and then, while the threads ask.
    for (const Mode mode : {Mode::Stopped, Mode::Answer, Mode::Drop, Mode::Answer, Mode::Stopped,
                            Mode::LoseReply, Mode::Stopped, Mode::Answer}) {
        scripted_->setMode(mode);
        std::this_thread::sleep_for(700ms);
    }
    asking = false;
    for (std::thread& asker : askers) {
        asker.join();
    }
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ("re:AFTER", ask("scripted-1.0", "AFTER", 5));
}

} // namespace
} // namespace endpointtest

namespace endpointtest {
namespace {

// With the other reply names held, a send without time-out goes through the shared stream; its
// "SEE BODY" must never answer a put-off question that another thread has out.
TEST_F(OwedReplyTest, APutOffSendWithoutTimeOutNeverAnswersAnotherThreadsPutOffQuestion) {
    for (int i = 0; i < 8; ++i) {
        heldNames_.emplace_back(createStream("kitro-7.0#ping"));
        ASSERT_NE(nullptr, heldNames_.back());
    }
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; sending; ++i) {
            echoRequest("pump-1.0", true, "DIAGNOSTICS", 7, 0, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + i % 7 * 20));
        }
    });
    const SoString sections("SECTIONS");
    int wrong = 0;
    for (int round = 0; round < 30; ++round) {
        const std::string answer =
            echoRequest("pump-1.0", true, "INFO", 7, 3, &sections, nullptr).data();
        wrong += answer != kTimeoutWord && answer != "records of SECTIONS";
    }
    sending = false;
    sender.join();
    EXPECT_EQ(0, wrong) << "INFO answers taken from a DIAGNOSTICS send";
}

} // namespace
} // namespace endpointtest
