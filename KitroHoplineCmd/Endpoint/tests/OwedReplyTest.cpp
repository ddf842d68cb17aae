// One table of target behaviours. However a target leaves questions unanswered (stopped past
// the age while threads keep asking, asked by successive processes while stopped, its reply lost
// in the asker's full mailbox, a handler that answers nothing, a put-off request pushed out, a
// restart, the asker's other reply names held elsewhere, bursts of sends without time-out), no
// answer is ever taken for another question, the target is answered again soon after it is
// healthy, and another application is answered throughout. Every row is asked through plain
// questions and through gatherings; every answer is unique to its question, so an answer taken
// for another question shows.
#include "AnswerTally.h"
#include "EndpointTestSupport.h"
#include "ScriptedTarget.h"

#include "Endpoint/ReplyRule.h"
#include "Endpoint/ThreadHandlers.h"
#include "Transport/SendWait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace endpointtest {
namespace {

using transporttest::Peer;
using namespace VoObjects::Hopline;
using namespace std::chrono_literals;
using Mode = ScriptedTarget::Mode;
using Pace = ScriptedTarget::Pace;
using Clock = std::chrono::steady_clock;

constexpr const char* kScripted = "scripted-1.0";
// A real pump thread whose "MUTE" answers nothing.
constexpr const char* kPump = "pump-1.0";
// The asker's application. While the test holds its plain reply name, the processes a row starts
// share the next one, one after another.
constexpr const char* kAsker = "kitro-7.0";
constexpr const char* kProcessReplyName = "kitro_1-7.0#ping";
// Time-outs of the questions asked while the target is unhealthy, and once it is healthy again.
constexpr int64_t kHarmTimeout = 1;
constexpr int64_t kHealedTimeout = 5;

// A pump thread's handler that answers nothing, as an application's own handler may.
class MuteHandler : public VoObjects::ThreadMsgHandler {
public:
    using ThreadMsgHandler::ThreadMsgHandler;
    int32_t handle(int32_t, Message&, SoString*) override { return 0; }
};

// How soon a target must be answered again once it is healthy: at the first or second question
// (after a stop, a restart or a reply lost in a full mailbox), or within the age of a debt
// (after a handler answered nothing, a put-off request was pushed out, or with the other reply
// names held elsewhere).
enum class Bound { FirstOrSecond, WithinAge };

class OwedReplyTest;

struct Row {
    const char* name;
    // The age at which debts may end; 0: the default.
    std::chrono::milliseconds age;
    Pace pace;
    // Eight other processes of the asker's application hold the other eight reply names.
    bool namesHeld;
    // A thread asks the other application throughout.
    bool watched;
    // Processes of the asker's application that the row starts one after another; forked before
    // the test opens its own reply name, so that they share nothing with it but the folder.
    int processes;
    std::function<void(OwedReplyTest&)> run;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// Exit codes of a process of the asker's application: the outcome of its question, plus
// kOtherUnanswered when the other application did not answer it; or one of the failures.
constexpr int kOtherUnanswered = 3;
constexpr int kNotTold = 10;
constexpr int kWrongReplyName = 11;

// A target with a pump thread (kPump), a scripted target (kScripted) and the other application
// (kOther), and the questions of one row.
class OwedReplyTest : public EndpointTest,
                      public ::testing::WithParamInterface<std::tuple<Row, Way>> {
public:
    const Row& row() const { return std::get<0>(GetParam()); }
    Way way() const { return std::get<1>(GetParam()); }
    ScriptedTarget& scripted() { return *scripted_; }
    Asker& asker() { return asker_; }

    std::chrono::milliseconds age() const { return row().age.count() > 0 ? row().age : 60s; }

    Outcome ask(const Question& question) { return asker_.ask(question); }

    // Asks `times` questions that `next` makes; none may be answered.
    void askUnanswered(const std::function<Question()>& next, int times) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(Outcome::Unanswered, ask(next())) << "question " << i + 1;
        }
    }

    // Once the target has become healthy: it is answered within `bound`, asked the questions
    // `next` makes for a time-out.
    void expectAnsweredAgain(Bound bound, const std::function<Question(int64_t)>& next) {
        const Clock::time_point healed = Clock::now();
        int asked = 0;
        while (mayAskAgain(bound, asked, healed)) {
            ++asked;
            if (ask(next(kHealedTimeout)) == Outcome::Own) {
                return;
            }
        }
        ADD_FAILURE() << "not answered again after " << asked << " questions";
    }

    void expectOtherAnswered() {
        EXPECT_EQ(Outcome::Own, ask(forwardQuestion(kOther, kOtherTimeout)));
    }

    // `threads` threads ask the scripted target while `harm` runs and after `heal`; each must be
    // answered again within `bound` of the heal.
    void keepAsking(int threads, const std::function<void()>& harm,
                    const std::function<void()>& heal, Bound bound) {
        std::atomic<bool> healed{false};
        Clock::time_point healedAt;
        std::vector<int> answeredAgain(static_cast<size_t>(threads), 0);
        std::vector<std::thread> askers;
        for (int t = 0; t < threads; ++t) {
            askers.emplace_back([&, t] {
                for (int asked = 0;;) {
                    const bool after = healed;
                    if (after && !mayAskAgain(bound, asked, healedAt)) {
                        return;
                    }
                    const Outcome outcome =
                        ask(scriptedQuestion(kScripted, after ? kHealedTimeout : kHarmTimeout));
                    if (after) {
                        ++asked;
                        if (outcome == Outcome::Own) {
                            answeredAgain[static_cast<size_t>(t)] = 1;
                            return;
                        }
                    }
                }
            });
        }
        harm();
        heal();
        healedAt = Clock::now();
        healed = true;
        for (std::thread& asker : askers) {
            asker.join();
        }
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(1, answeredAgain[static_cast<size_t>(t)]) << "thread " << t;
        }
    }

    // Four processes of the asker's application, one after another, each asking the scripted
    // target once: two while it is stopped, then two after it goes on, the first of them asking
    // while the target answers what the two before asked. `forked`: child processes sharing one
    // reply name; otherwise this process, ended (terminate) and started again (init) each time.
    void askFromSuccessiveProcesses(bool forked) {
        scripted().setMode(Mode::Stopped);
        if (!forked) {
            closeSharedStream();
        }
        std::vector<Outcome> outcomes;
        for (int k = 0; k < 4; ++k) {
            const bool goesOn = k == 2;
            outcomes.push_back(forked ? askFromChild(k, goesOn)
                                      : askAfterInit(goesOn, processTimeout(k)));
            if (k < 2) {
                EXPECT_EQ(Outcome::Unanswered, outcomes.back()) << "process " << k + 1;
            }
        }
        if (!forked) {
            openPingStream(kAsker);
        }
        EXPECT_TRUE(outcomes[2] == Outcome::Own || outcomes[3] == Outcome::Own)
            << "neither process asking after the target went on was answered";
    }

    // The target goes on while nobody holds the asker's reply name, so what it answers then,
    // put-off answers included, is lost.
    void healWithNameUnheld() {
        closeSharedStream();
        scripted().setMode(Mode::Answer);
        std::this_thread::sleep_for(500ms);
        openPingStream(kAsker);
    }

protected:
    void SetUp() override {
        EndpointTest::SetUp();
        setOwedReplyAge(age());
        other_ = startColourPeer(kOther, "green");
        pump_ = startColourPeer(kPump, "blue", [](FakeContext& context) {
            context.thread()->addHandler("MUTE", new MuteHandler(&context));
        });
        for (int k = 0; k < row().processes; ++k) {
            processes_.push_back(startProcess(way(), processTimeout(k)));
        }
        openPingStream(kAsker);
        ASSERT_NE(nullptr, sharedStream());
        scripted_ = std::make_unique<ScriptedTarget>("scripted-1.0#thread", row().pace);
        ASSERT_TRUE(scripted_->isOpen());
        if (row().namesHeld) {
            for (int i = 0; i < 8; ++i) {
                heldNames_.emplace_back(createStream("kitro-7.0#ping"));
                ASSERT_NE(nullptr, heldNames_.back());
            }
        }
        if (row().watched) {
            watcher_ = std::thread([this] {
                while (watching_) {
                    ask(forwardQuestion(kOther, kOtherTimeout));
                }
            });
        }
    }

    void TearDown() override {
        stopWatching();
        // The last started first: each holds copies of the pipes of those started before it.
        while (!processes_.empty()) {
            processes_.pop_back();
        }
        heldNames_.clear();
        scripted_.reset();
        setOwedReplyAge(60s);
        EndpointTest::TearDown();
    }

public:
    void stopWatching() {
        watching_ = false;
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    const Tally& tally() const { return tally_; }

private:
    // The first two of the successive processes ask the stopped target, the others the healthy one.
    static int64_t processTimeout(int k) { return k < 2 ? kHarmTimeout : kHealedTimeout; }

    bool mayAskAgain(Bound bound, int asked, Clock::time_point healed) const {
        if (bound == Bound::FirstOrSecond) {
            return asked < 2;
        }
        return asked == 0 || Clock::now() - healed < age() + 1s;
    }

    // A process of the asker's application, started now and waiting: told once, it takes its
    // reply name and says it is ready; told again, it asks the scripted target a question of
    // `timeout` seconds (and the other application), ends, and exits with the outcome.
    static std::unique_ptr<Peer> startProcess(Way way, int64_t timeout) {
        return std::make_unique<Peer>([way, timeout](Peer& self) {
            if (!self.waitTold()) {
                return kNotTold;
            }
            openPingStream(kAsker);
            const std::shared_ptr<InterAppStream> stream = sharedStream();
            if (stream == nullptr || !(stream->name() == kProcessReplyName)) {
                return kWrongReplyName;
            }
            self.ready();
            if (!self.waitTold()) {
                return kNotTold;
            }
            Tally tally;
            Asker asker(way, tally);
            const Outcome outcome = asker.ask(scriptedQuestion(kScripted, timeout));
            if (way == Way::Plain) {
                asker.ask(forwardQuestion(kOther, kOtherTimeout));
            }
            closeSharedStream();
            const bool otherAnswered = tally.count(kOther, Outcome::Own) == 1;
            return static_cast<int>(outcome) + (otherAnswered ? 0 : kOtherUnanswered);
        });
    }

    Outcome askFromChild(int k, bool goesOn) {
        Peer& process = *processes_[static_cast<size_t>(k)];
        process.tell();
        EXPECT_TRUE(process.waitReady()) << "process " << k + 1 << " did not start";
        if (goesOn) {
            scripted().setMode(Mode::Answer);
        }
        process.tell();
        int code = process.finish();
        if (code >= kOtherUnanswered && code < kNotTold) {
            ADD_FAILURE() << "process " << k + 1 << ": the other application did not answer";
            code -= kOtherUnanswered;
        }
        if (code < 0 || code >= kOtherUnanswered) {
            ADD_FAILURE() << "process " << k + 1 << " failed: exit code " << code;
            return Outcome::Unanswered;
        }
        const auto outcome = static_cast<Outcome>(code);
        tally_.recordOutcome(kScripted, outcome, "process " + std::to_string(k + 1));
        return outcome;
    }

    Outcome askAfterInit(bool goesOn, int64_t timeout) {
        openPingStream(kAsker);
        if (goesOn) {
            scripted().setMode(Mode::Answer);
        }
        const Outcome outcome = ask(scriptedQuestion(kScripted, timeout));
        if (way() == Way::Plain) {
            expectOtherAnswered();
        }
        closeSharedStream();
        return outcome;
    }

    Tally tally_;
    Asker asker_{way(), tally_};
    std::unique_ptr<Peer> other_;
    std::unique_ptr<Peer> pump_;
    std::vector<std::unique_ptr<Peer>> processes_;
    std::unique_ptr<ScriptedTarget> scripted_;
    std::vector<std::unique_ptr<InterAppStream>> heldNames_;
    std::atomic<bool> watching_{true};
    std::thread watcher_;
};

Question nextScripted(int64_t timeout) {
    return scriptedQuestion(kScripted, timeout);
}

Question nextPump(int64_t timeout) {
    return forwardQuestion(kPump, timeout);
}

// The scripted target stops for twice the age and more while `threads` threads keep asking it,
// then goes on.
std::function<void(OwedReplyTest&)> stoppedPastTheAge(int threads, Bound bound) {
    return [threads, bound](OwedReplyTest& test) {
        test.keepAsking(
            threads,
            [&test] {
                test.scripted().setMode(Mode::Stopped);
                std::this_thread::sleep_for(2 * test.age() + 1s);
            },
            [&test] { test.scripted().setMode(Mode::Answer); }, bound);
    };
}

// The scripted target leaves two questions unanswered in `mode`, then answers again.
std::function<void(OwedReplyTest&)> twoUnansweredIn(Mode mode, Bound bound) {
    return [mode, bound](OwedReplyTest& test) {
        test.scripted().setMode(mode);
        test.askUnanswered([] { return nextScripted(kHarmTimeout); }, 2);
        test.scripted().setMode(Mode::Answer);
        test.expectAnsweredAgain(bound, nextScripted);
    };
}

// The pump thread's handler answers nothing, asked `times` times.
std::function<void(OwedReplyTest&)> handlerAnswersNothing(int times) {
    return [times](OwedReplyTest& test) {
        test.askUnanswered([] { return silentQuestion(kPump, "MUTE", kHarmTimeout); }, times);
        test.expectAnsweredAgain(Bound::WithinAge, nextPump);
    };
}

// `count` sends without time-out to a healthy target, all written, then a question that waits
// for its answer and gets it. `next` makes the questions to that target.
std::function<void(OwedReplyTest&)> sendsWithoutTimeout(int count,
                                                        Question (*next)(int64_t timeout)) {
    return [count, next](OwedReplyTest& test) {
        std::vector<Question> sends;
        for (int i = 0; i < count; ++i) {
            sends.push_back(next(0));
        }
        const std::vector<Outcome> outcomes = test.asker().askAll(sends);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Outcome::Own, outcomes[static_cast<size_t>(i)]) << "send " << i + 1;
        }
        EXPECT_EQ(Outcome::Own, test.ask(next(kHealedTimeout)));
    };
}

// Questions that expect no answer; one without time-out is written, and a question after them
// to the same target is answered.
void emptyForwardWords(OwedReplyTest& test) {
    const std::vector<Outcome> outcomes = test.asker().askAll({
        silentQuestion(kPump, "FWDMESSAGES=", kHarmTimeout),
        silentQuestion(kPump, "FWDLOGS=", 0),
        silentQuestion(kPump, "FWDLOGS=", kHarmTimeout),
        silentQuestion(kPump, "FWDERRORS=", kHarmTimeout),
        nextPump(kHealedTimeout),
    });
    const Outcome expected[] = {Outcome::Unanswered, Outcome::Own, Outcome::Unanswered,
                                Outcome::Unanswered, Outcome::Own};
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(expected[i], outcomes[i]) << "question " << i + 1;
    }
}

void replyLostInTheAskersFullMailbox(OwedReplyTest& test) {
    test.scripted().setMode(Mode::Stopped);
    EXPECT_EQ(Outcome::Unanswered, test.ask(nextScripted(kHarmTimeout)));
    // Another stream fills the mailbox the target answers to; nobody reads it meanwhile.
    const std::unique_ptr<InterAppStream> flood(createStream("flood-1.0#thread"));
    ASSERT_NE(nullptr, flood);
    const SoString mailbox = sharedStream()->name();
    int blocks = 0;
    {
        NoSendWait noWait;
        while (blocks < 1000 && flood->send(mailbox, SoString("junk"))) {
            ++blocks;
        }
    }
    ASSERT_GT(blocks, 0);
    ASSERT_LT(blocks, 1000) << "the mailbox never filled";
    const int replies = test.scripted().repliesSent() + test.scripted().repliesLost();
    test.scripted().setMode(Mode::Answer);
    ASSERT_TRUE(test.scripted().waitUntilAnswered(replies + 1));
    ASSERT_GE(test.scripted().repliesLost(), 1) << "the reply was meant to find no room";
    test.expectAnsweredAgain(Bound::FirstOrSecond, nextScripted);
    test.expectOtherAnswered();
}

// Every answer is lost on the way, the fences' too, until as many fences are out as may be;
// then the asker's mailbox is found crowded, where answers may have been lost as well. Once
// the target answers again it is answered at once, not only at the age.
void fencesLostThenTheAskersMailboxCrowded(OwedReplyTest& test) {
    test.scripted().setMode(Mode::LoseReply);
    test.askUnanswered([] { return nextScripted(kHarmTimeout); }, 4);
    const std::unique_ptr<InterAppStream> burst(createStream("burst-1.0#thread"));
    ASSERT_NE(nullptr, burst);
    {
        NoSendWait noWait;
        for (int i = 0; i < 1000 && burst->send(sharedStream()->name(), SoString("junk")); ++i) {
        }
    }
    test.scripted().setMode(Mode::Answer);
    test.expectAnsweredAgain(Bound::FirstOrSecond, nextScripted);
}

// A put-off request is answered too late for its question (`mode` SlowPutOff) or never
// (PushOutPutOff); meanwhile the target's other words are answered.
std::function<void(OwedReplyTest&)> putOffUnanswered(Mode mode) {
    return [mode](OwedReplyTest& test) {
        test.scripted().setMode(mode);
        EXPECT_EQ(Outcome::Unanswered, test.ask(infoQuestion(kScripted, kHarmTimeout)));
        test.expectAnsweredAgain(Bound::FirstOrSecond, nextScripted);
        test.scripted().setMode(Mode::Answer);
        test.expectAnsweredAgain(Bound::WithinAge,
                                 [](int64_t timeout) { return infoQuestion(kScripted, timeout); });
    };
}

void restartWhileOwing(OwedReplyTest& test) {
    test.scripted().setMode(Mode::Stopped);
    test.askUnanswered([] { return nextScripted(kHarmTimeout); }, 2);
    test.scripted().restart();
    test.scripted().setMode(Mode::Answer);
    test.expectAnsweredAgain(Bound::FirstOrSecond, nextScripted);
}

// A put-off request stays unanswered while the target is stopped; the target is restarted under
// its name, and the new endpoint owes nothing: its put-off answers come at once.
void restartWhileOwingAPutOffAnswer(OwedReplyTest& test) {
    test.scripted().setMode(Mode::Stopped);
    EXPECT_EQ(Outcome::Unanswered, test.ask(infoQuestion(kScripted, kHarmTimeout)));
    test.scripted().restart();
    test.scripted().setMode(Mode::Answer);
    test.expectAnsweredAgain(Bound::FirstOrSecond,
                             [](int64_t timeout) { return infoQuestion(kScripted, timeout); });
}

// Stopped past the age while it owes a put-off answer, and asked again meanwhile: the request
// it holds was never read, so the age has not begun, and its late answer is nobody's.
void stoppedPastTheAgeOwingAPutOffAnswer(OwedReplyTest& test) {
    test.scripted().setMode(Mode::Stopped);
    EXPECT_EQ(Outcome::Unanswered, test.ask(infoQuestion(kScripted, kHarmTimeout)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::thread resumer([&test] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        test.scripted().setMode(Mode::Answer);
    });
    // Its own answer or none (the tally checks), never the late one.
    test.ask(infoQuestion(kScripted, 5));
    resumer.join();
    test.expectAnsweredAgain(Bound::FirstOrSecond,
                             [](int64_t timeout) { return infoQuestion(kScripted, timeout); });
}

// Asked twice for a put-off answer while stopped, then going on while nobody holds the reply
// name: the late "SEE BODY" is lost, and nothing tells a lost one from one still to come, so
// the target is answered again once the age has passed since a fence showed the request read.
void shortStopOwingAPutOffAnswerNameUnheld(OwedReplyTest& test) {
    test.scripted().setMode(Mode::Stopped);
    test.askUnanswered([] { return infoQuestion(kScripted, kHarmTimeout); }, 2);
    test.healWithNameUnheld();
    test.expectAnsweredAgain(Bound::WithinAge,
                             [](int64_t timeout) { return infoQuestion(kScripted, timeout); });
}

// Stops, drops and losses now and then while four threads ask.
void stopsDropsAndLosses(OwedReplyTest& test) {
    test.keepAsking(
        4,
        [&test] {
            for (const Mode mode : {Mode::Stopped, Mode::Answer, Mode::Drop, Mode::Answer,
                                    Mode::Stopped, Mode::LoseReply, Mode::Stopped}) {
                test.scripted().setMode(mode);
                std::this_thread::sleep_for(700ms);
            }
        },
        [&test] { test.scripted().setMode(Mode::Answer); }, Bound::WithinAge);
}

void successiveProcesses(OwedReplyTest& test) {
    test.askFromSuccessiveProcesses(true);
}

void terminateAndInit(OwedReplyTest& test) {
    test.askFromSuccessiveProcesses(false);
}

constexpr std::chrono::milliseconds kDefaultAge{0};
constexpr std::chrono::milliseconds kShortAge{1500};
constexpr std::chrono::milliseconds kAge{2000};

// clang-format off
const Row kRows[] = {
    // name                                      age          pace            names  watch  forks
    {"StoppedPastTheAgeWhileOneThreadAsks",      kShortAge,   Pace::PumpLike, false, true,  0,
     stoppedPastTheAge(1, Bound::FirstOrSecond)},
    {"StoppedPastTheAgeWhileFourThreadsAsk",     kShortAge,   Pace::PumpLike, false, true,  0,
     stoppedPastTheAge(4, Bound::FirstOrSecond)},
    {"StoppedPastTheAgeWithEightNamesHeld",      kShortAge,   Pace::PumpLike, true,  true,  0,
     stoppedPastTheAge(1, Bound::WithinAge)},
    {"SuccessiveProcessesAskAStoppedTarget",     kDefaultAge, Pace::PumpLike, false, false, 4,
     successiveProcesses},
    {"TerminateAndInitAskAStoppedTarget",        kDefaultAge, Pace::PumpLike, false, false, 0,
     terminateAndInit},
    {"ReplyLostInTheAskersFullMailbox",          kDefaultAge, Pace::Quick,    false, false, 0,
     replyLostInTheAskersFullMailbox},
    {"FencesLostThenTheAskersMailboxCrowded",    kDefaultAge, Pace::Quick,    false, false, 0,
     fencesLostThenTheAskersMailboxCrowded},
    {"HandlerAnswersNothingAskedOnce",           kAge,        Pace::Quick,    false, true,  0,
     handlerAnswersNothing(1)},
    {"HandlerAnswersNothingAskedThreeTimes",     kAge,        Pace::Quick,    false, true,  0,
     handlerAnswersNothing(3)},
    {"HandlerAnswersNothingAskedTenTimes",       kAge,        Pace::Quick,    false, true,  0,
     handlerAnswersNothing(10)},
    {"EveryRequestDropped",                      kAge,        Pace::Quick,    false, true,  0,
     twoUnansweredIn(Mode::Drop, Bound::WithinAge)},
    {"EveryReplyLostOnTheWay",                   kAge,        Pace::Quick,    false, true,  0,
     twoUnansweredIn(Mode::LoseReply, Bound::WithinAge)},
    {"PutOffRequestPushedOut",                   kAge,        Pace::Quick,    false, true,  0,
     putOffUnanswered(Mode::PushOutPutOff)},
    {"PutOffRequestAnsweredLate",                kAge,        Pace::Quick,    false, true,  0,
     putOffUnanswered(Mode::SlowPutOff)},
    {"RestartWhileOwing",                        kDefaultAge, Pace::Quick,    false, true,  0,
     restartWhileOwing},
    {"StoppedPastTheAgeOwingAPutOffAnswer",      kShortAge,   Pace::Quick,    false, true,  0,
     stoppedPastTheAgeOwingAPutOffAnswer},
    {"RestartWhileOwingAPutOffAnswer",           kDefaultAge, Pace::Quick,    false, true,  0,
     restartWhileOwingAPutOffAnswer},
    {"ShortStopOwingAPutOffAnswerNameUnheld",    kShortAge,   Pace::Quick,    false, true,  0,
     shortStopOwingAPutOffAnswerNameUnheld},
    {"StoppedWithEightNamesHeld",                kDefaultAge, Pace::Quick,    true,  true,  0,
     twoUnansweredIn(Mode::Stopped, Bound::FirstOrSecond)},
    {"EmptyForwardWords",                        kDefaultAge, Pace::Quick,    false, true,  0,
     emptyForwardWords},
    {"EmptyForwardWordsWithEightNamesHeld",      kDefaultAge, Pace::Quick,    true,  true,  0,
     emptyForwardWords},
    // Six to a pump thread; twenty to a target that reads them as they come, so that all can be
    // written although a mailbox holds fewer, and answers a little later.
    {"SixSendsWithoutTimeoutThenAQuestion",      kDefaultAge, Pace::Quick,    false, true,  0,
     sendsWithoutTimeout(6, nextPump)},
    {"TwentySendsWithoutTimeoutThenAQuestion",   kDefaultAge, Pace::Deferred, false, true,  0,
     sendsWithoutTimeout(20, nextScripted)},
    {"SixSendsWithoutTimeoutWithEightNamesHeld", kDefaultAge, Pace::Quick,    true,  true,  0,
     sendsWithoutTimeout(6, nextPump)},
    {"StopsDropsAndLossesWhileFourThreadsAsk",   kShortAge,   Pace::Quick,    false, true,  0,
     stopsDropsAndLosses},
};
// clang-format on

TEST_P(OwedReplyTest, NoAnswerIsTakenForAnotherQuestionAndTheTargetIsAnsweredAgain) {
    row().run(*this);
    stopWatching();
    expectOtherAnswered();
    EXPECT_EQ(0, tally().count(Outcome::NotItsOwn)) << tally().lines(Outcome::NotItsOwn);
    EXPECT_EQ(0, tally().count(kOther, Outcome::Unanswered))
        << tally().lines(Outcome::Unanswered, kOther);
}

INSTANTIATE_TEST_SUITE_P(EachTargetBehaviour, OwedReplyTest,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Way::Plain, Way::Gathering)),
                         [](const ::testing::TestParamInfo<std::tuple<Row, Way>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    ::testing::PrintToString(std::get<1>(info.param));
                         });

} // namespace
} // namespace endpointtest
