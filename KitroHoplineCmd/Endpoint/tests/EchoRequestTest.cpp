#include "Endpoint/EchoRequest.h"

#include "EndpointTestSupport.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ReplyRule.h"
#include "VoObjects/HoplineServices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace endpointtest {
namespace {

using transporttest::Peer;
using namespace VoObjects::Hopline;

// The target's answer to `fence` (a request of the library's own), as a pump thread gives it:
// the request's body comes back.
void answerFence(InterAppStream& endpoint, const Message& fence) {
    Message reply;
    reply.sender = endpoint.name();
    reply.target = fence.sender;
    reply.type.assign("ping");
    reply.body = fence.body;
    reply.setHeader("ECHO_REQUEST", "ECHO_RESPONSE");
    SoString text;
    ASSERT_TRUE(reply.toText(text));
    ASSERT_TRUE(endpoint.send(reply.target, text));
}

bool isFence(const Message& request) {
    return std::string(request.header("ECHO_REQUEST").data()) == "ECHO_REQUEST" &&
           std::string(request.body.data()).rfind("REPLY-FENCE ", 0) == 0;
}

// Reads what reached `endpoint`: fences of the library's own only, no question.
void expectOnlyFences(InterAppStream& endpoint) {
    while (endpoint.hasData()) {
        EXPECT_TRUE(isFence(takeRequest(endpoint))) << "a question written while owing";
    }
}

// The next request that is no fence, answering the fences before it as a pump thread does.
Message takeQuestion(InterAppStream& endpoint) {
    for (;;) {
        Message request = takeRequest(endpoint);
        if (!isFence(request)) {
            return request;
        }
        answerFence(endpoint, request);
    }
}

class EchoRequestTest : public EndpointTest {
protected:
    // Another application, "peer-1.0" unless named otherwise, whose "COLOUR" is `colour`.
    std::unique_ptr<Peer> startPeer(const char* specifier = "peer-1.0",
                                    const char* colour = "blue") {
        return startColourPeer(specifier, colour);
    }

    std::string echo(const char* target, const char* command, int64_t timeout = 5,
                     const char* body = nullptr, int32_t* answered = nullptr) {
        const SoString bodyText(body);
        return echoRequest(target, true, command, 42, timeout, body ? &bodyText : nullptr, answered)
            .data();
    }
};

TEST_F(EchoRequestTest, ARunningPumpThreadAnswersTheBuiltInCommands) {
    openPingStream("kitro-7.0");
    const auto peer = startPeer();

    int32_t answered = -1;
    EXPECT_EQ("ECHO_RESPONSE", echo("peer-1.0", "", 5, nullptr, &answered));
    EXPECT_EQ(1, answered);
    const struct {
        const char* command;
        const char* body;
        const char* answer;
    } cases[] = {
        {"ECHO_REQUEST", nullptr, "ECHO_RESPONSE"},
        {"STATUS", nullptr, "IDLE"},
        {"COLOUR", nullptr, "blue"},
        {"NO_SUCH_KEY", nullptr, "UNDEFINED"},
        {"MAIN", nullptr, "MAIN"},
        {"LAUNCHED", nullptr, "LAUNCHED"},
        // "SEE BODY" answers: the reply's body is the result.
        {"DIAGNOSTICS", nullptr, "pretty diagnostics"},
        {"INFO", "thread,messages", "records of thread,messages"},
        // Forwarding is registered, and the table then holds the listener.
        {"FWDMESSAGES=kitro-7.0", nullptr, "kitro-7.0"},
        {"FWDMESSAGES", nullptr, "kitro-7.0"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.answer, echo("peer-1.0", test.command, 5, test.body)) << test.command;
    }
    // A key with "=" that is no forward word gets no answer at all.
    EXPECT_EQ(kTimeoutWord, echo("peer-1.0", "COLOUR=red", 1));
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    // A reply that came too late for its request does not answer the next one.
    Message late;
    late.sender.assign("peer-1.0#thread");
    late.target = sharedStream()->name();
    late.type.assign("ping");
    late.setHeader("ECHO_REQUEST", "late answer");
    SoString lateText;
    ASSERT_TRUE(late.toText(lateText));
    ASSERT_TRUE(sharedStream()->send(late.target, lateText));
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    // Without a time-out nothing is awaited.
    EXPECT_EQ(kNoError, echo("peer-1.0", "STATUS", 0));
    EXPECT_EQ(0, peer->finish());
}

TEST_F(EchoRequestTest, ConcurrentRequestsEachGetTheAnswerTheyAskedFor) {
    openPingStream("kitro-7.0");
    const auto blue = startPeer("peer-1.0", "blue");
    const auto green = startPeer("other-2.0", "green");
    for (const int threads : {2, 4}) {
        std::atomic<int> wrong{0};
        std::vector<std::thread> askers;
        for (int t = 0; t < threads; ++t) {
            askers.emplace_back([&wrong, t] {
                const bool askBlue = t % 2 == 0;
                const std::string key = "K" + std::to_string(t);
                const std::string expected = (askBlue ? "blue-" : "green-") + std::to_string(t);
                for (int round = 0; round < 8; ++round) {
                    const SoString answer = echoRequest(askBlue ? "peer-1.0" : "other-2.0", true,
                                                        key.c_str(), t, 5, nullptr, nullptr);
                    wrong += answer == expected.c_str() ? 0 : 1;
                }
            });
        }
        for (std::thread& asker : askers) {
            asker.join();
        }
        EXPECT_EQ(0, wrong.load()) << threads << " threads";
    }
}

TEST_F(EchoRequestTest, GatheredQuestionsShareOneDeadlineAndASilentTargetIsAskedOnce) {
    openPingStream("kitro-7.0");
    const auto blue = startPeer("peer-1.0", "blue");
    // Holds its command endpoint but answers nothing, like a stopped application.
    const std::unique_ptr<InterAppStream> silent(createStream("silent-1.0#thread"));
    ASSERT_NE(nullptr, silent);
    std::vector<CommandQuestion> questions = {
        {SoString("silent-1.0"), SoString("STATUS"), 1, {}, {}},
        {SoString("silent-1.0"), SoString("INFO"), 4, SoString("context"), {}},
        // Its reply comes all the same, ahead of the next question's answer.
        {SoString("peer-1.0"), SoString("K0"), 0, {}, {}},
        {SoString("peer-1.0"), SoString("STATUS"), 4, {}, {}},
        {SoString("peer-1.0"), SoString("COLOUR"), 4, {}, {}},
        {SoString("absent-2.0"), SoString("STATUS"), 4, {}, {}},
        {SoString("peer-1.0"), SoString("INFO"), 4, SoString("thread"), {}},
    };
    int looks = 0;
    const auto start = std::chrono::steady_clock::now();
    gatherEchoes(questions, 7, [&looks] { ++looks; });
    const auto took = std::chrono::steady_clock::now() - start;

    const char* expected[] = {kTimeoutWord, kTimeoutWord,    kNoError,           "IDLE",
                              "blue",       kIsNotInstalled, "records of thread"};
    for (size_t i = 0; i < questions.size(); ++i) {
        EXPECT_STREQ(expected[i], questions[i].answer.data()) << i;
    }
    // Ended by the silent target's first time-out; its second question was never asked.
    EXPECT_LT(took, std::chrono::seconds(4));
    EXPECT_TRUE(silent->receive());
    silent->takeReceived();
    expectOnlyFences(*silent);
    EXPECT_GT(looks, 0);
    // Its answer may still come: it owes it on the stream, which goes on carrying the
    // questions to others.
    EXPECT_STREQ("kitro-7.0#ping", sharedStream()->name().data());
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    // It owes that answer: asked together again, it is asked nothing and times out.
    std::vector<CommandQuestion> again = {{SoString("silent-1.0"), SoString("STATUS"), 1, {}, {}},
                                          {SoString("peer-1.0"), SoString("COLOUR"), 1, {}, {}}};
    gatherEchoes(again, 8, nullptr);
    EXPECT_STREQ(kTimeoutWord, again[0].answer.data());
    EXPECT_STREQ("blue", again[1].answer.data());
    expectOnlyFences(*silent);
}

TEST_F(EchoRequestTest, AnUnansweredQuestionHoldsItsTargetUntilAFenceProvesItHandled) {
    openPingStream("kitro-7.0");
    const auto peer = startPeer();
    const std::unique_ptr<InterAppStream> silent(createStream("silent-1.0#thread"));
    ASSERT_NE(nullptr, silent);

    EXPECT_EQ(kTimeoutWord, echo("silent-1.0", "FIRST", 1));
    const Message first = takeRequest(*silent);
    EXPECT_EQ("FIRST", std::string(first.header("ECHO_REQUEST").data()));
    // Its time up, the library asks a fence of its own behind it.
    const Message fence = takeRequest(*silent);
    ASSERT_TRUE(isFence(fence)) << fence.header("ECHO_REQUEST").data();
    EXPECT_EQ(first.sender, fence.sender);
    // Until the fence is answered the target is asked nothing more; others are.
    EXPECT_EQ(kTimeoutWord, echo("silent-1.0", "SECOND", 1));
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    expectOnlyFences(*silent);

    // The late answer comes, then the fence's: the next question gets its own answer.
    answerFrom(*silent, first, "FIRST's answer");
    answerFence(*silent, fence);
    std::thread answering([&silent] {
        const Message next = takeQuestion(*silent);
        answerFrom(*silent, next, "THIRD's answer");
    });
    EXPECT_EQ("THIRD's answer", echo("silent-1.0", "THIRD", 5));
    answering.join();
    EXPECT_EQ(0, peer->finish());
}

TEST_F(EchoRequestTest, AnAnswerLostOnTheWayNeverShiftsTheNextOnes) {
    openPingStream("kitro-7.0");
    const std::unique_ptr<InterAppStream> target(createStream("lossy-1.0#thread"));
    ASSERT_NE(nullptr, target);
    // "FIRST" is handled but its answer never arrives; "SECOND" is answered at once.
    std::thread answering([&target] {
        takeRequest(*target);
        const Message next = takeQuestion(*target);
        answerFrom(*target, next, "SECOND's answer");
        // A late block of the same target, after the answer it could be taken for.
        answerFrom(*target, next, "stray");
    });
    EXPECT_EQ(kTimeoutWord, echo("lossy-1.0", "FIRST", 1));
    EXPECT_EQ("SECOND's answer", echo("lossy-1.0", "SECOND", 5));
    answering.join();
}

TEST_F(EchoRequestTest, WhatANameIsOwedPassesToItsNextHolder) {
    openPingStream("kitro-7.0");
    const std::unique_ptr<InterAppStream> slow(createStream("slow-1.0#thread"));
    ASSERT_NE(nullptr, slow);
    EXPECT_EQ(kTimeoutWord, echo("slow-1.0", "FIRST", 1));
    const Message first = takeRequest(*slow);
    // Terminate and init: the name passes on, and so does what it is owed.
    closeSharedStream();
    openPingStream("kitro-7.0");
    ASSERT_EQ(first.sender, sharedStream()->name());
    answerFrom(*slow, first, "FIRST's answer");
    std::thread answering([&slow] {
        const Message next = takeQuestion(*slow);
        answerFrom(*slow, next, "SECOND's answer");
    });
    EXPECT_EQ("SECOND's answer", echo("slow-1.0", "SECOND", 5));
    answering.join();
}

TEST_F(EchoRequestTest, SendsWithoutTimeOutAreWrittenWhateverTheTargetOwes) {
    openPingStream("kitro-7.0");
    const auto peer = startPeer();
    const std::unique_ptr<InterAppStream> silent(createStream("silent-1.0#thread"));
    ASSERT_NE(nullptr, silent);
    EXPECT_EQ(kTimeoutWord, echo("silent-1.0", "OWED", 1));
    // As many as its mailbox still takes beside the question and the fence.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(kNoError, echo("silent-1.0", "STATUS", 0)) << i;
        EXPECT_EQ(kNoError, echo("peer-1.0", "STATUS", 0)) << i;
    }
    // Their answers come to another name of the process and answer nothing here.
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    EXPECT_EQ(0, peer->finish());
}

TEST_F(EchoRequestTest, WithEveryOtherNameHeldASendWithoutTimeOutNeverAnswersAQuestionOut) {
    openPingStream("kitro-7.0");
    std::vector<std::unique_ptr<InterAppStream>> held;
    for (int i = 0; i < 8; ++i) {
        held.emplace_back(createStream("kitro-7.0#ping"));
        ASSERT_NE(nullptr, held.back());
    }
    const auto peer = startPeer();
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; sending; ++i) {
            echo("peer-1.0", i % 2 == 0 ? "DIAGNOSTICS" : "COLOUR", 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 + i % 7 * 20));
        }
    });
    int wrong = 0;
    for (int round = 0; round < 8; ++round) {
        const bool info = round % 2 == 0;
        const std::string answer =
            echo("peer-1.0", info ? "INFO" : "STATUS", 2, info ? "SECTIONS" : nullptr);
        const bool own = answer == kTimeoutWord || answer == (info ? "records of SECTIONS" : "IDLE");
        wrong += !own;
        EXPECT_TRUE(own) << round << ": " << answer;
    }
    sending = false;
    sender.join();
    EXPECT_EQ(0, wrong) << "answers taken from sends without time-out";
    EXPECT_EQ(0, peer->finish());
}

TEST_F(EchoRequestTest, PutOffSendsWithoutTimeOutAreWrittenForTheProcesssWholeLife) {
    openPingStream("kitro-7.0");
    const std::unique_ptr<InterAppStream> busy(createStream("busy-1.0#thread"));
    ASSERT_NE(nullptr, busy);
    // The target reads every request, so every write can succeed; far more than a burst, as a
    // long-lived process sends over its life.
    for (int i = 0; i < 100; ++i) {
        const std::string result = echo("busy-1.0", i % 2 == 0 ? "DIAGNOSTICS" : "INFO", 0);
        ASSERT_EQ(kNoError, result) << "send " << i;
        takeRequest(*busy);
    }
}

// Answers put-off requests with "SEE BODY" and fences with their body, as a pump thread does,
// until `answering` is cleared.
void answerAsAPumpThread(InterAppStream& endpoint, const std::atomic<bool>& answering) {
    while (answering) {
        if (!endpoint.waitForData(std::chrono::milliseconds(50)) || !endpoint.receive()) {
            continue;
        }
        Message request;
        request.parse(endpoint.takeReceived().data());
        Message reply;
        reply.sender = endpoint.name();
        reply.target = request.sender;
        reply.type.assign("ping");
        reply.body = isFence(request) ? request.body : SoString("records");
        reply.setHeader("ECHO_REQUEST", isFence(request) ? "ECHO_RESPONSE" : "SEE BODY");
        SoString text;
        if (reply.toText(text)) {
            endpoint.send(reply.target, text);
        }
    }
}

TEST_F(EchoRequestTest, APutOffAnswerLostWithItsHolderEndsAtTheAgeForTheNextHolders) {
    setOwedReplyAge(std::chrono::seconds(2));
    openPingStream("kitro-7.0");
    const std::unique_ptr<InterAppStream> target(createStream("late-1.0#thread"));
    ASSERT_NE(nullptr, target);
    // Pushed out of the target's full put-off list: its answer never comes.
    EXPECT_EQ(kTimeoutWord, echo("late-1.0", "DIAGNOSTICS", 1));
    takeRequest(*target);
    const auto owedSince = std::chrono::steady_clock::now();
    std::atomic<bool> answering{true};
    std::thread pump(answerAsAPumpThread, std::ref(*target), std::cref(answering));
    // Short-lived holders of the name, one after another, as one process per question: once the
    // age has passed since the debt, the healthy target is answered again.
    std::string answer;
    for (int holder = 0; holder < 8 && answer != "records"; ++holder) {
        closeSharedStream();
        openPingStream("kitro-7.0");
        answer = echo("late-1.0", "DIAGNOSTICS", 1);
    }
    const auto waited = std::chrono::steady_clock::now() - owedSince;
    answering = false;
    pump.join();
    setOwedReplyAge(std::chrono::seconds(60));
    EXPECT_EQ("records", answer) << "still owed after "
                                 << std::chrono::duration_cast<std::chrono::seconds>(waited).count()
                                 << " s, past the age of 2 s";
}

TEST_F(EchoRequestTest, ANoteNamingTargetsThatAreGoneHoldsUpNothing) {
    const auto peer = startPeer();
    {
        // An earlier holder of the reply name left word of many targets that are gone since,
        // and of put-off answers whose age is long over.
        const std::unique_ptr<InterAppStream> earlier(createStream("kitro-7.0#ping"));
        ASSERT_NE(nullptr, earlier);
        std::string note;
        for (int i = 0; i < 300; ++i) {
            note += "N gone" + std::to_string(i) + "-1.0#thread\n";
        }
        note += "P 3 1000 - peer-1.0#thread\nP x - peer-1.0#thread\nP 2 0 peer-1.0#thread\nN\n";
        earlier->keepNote(note);
    }
    openPingStream("kitro-7.0");
    ASSERT_STREQ("kitro-7.0#ping", sharedStream()->name().data());
    EXPECT_EQ("blue", echo("peer-1.0", "COLOUR"));
    EXPECT_EQ("records of thread", echo("peer-1.0", "INFO", 5, "thread"));
    const std::unique_ptr<InterAppStream> fresh(createStream("fresh-1.0#thread"));
    ASSERT_NE(nullptr, fresh);
    std::thread answering([&fresh] { answerFrom(*fresh, takeQuestion(*fresh), "fresh"); });
    EXPECT_EQ("fresh", echo("fresh-1.0", "STATUS"));
    answering.join();
    EXPECT_EQ(0, peer->finish());
}

TEST_F(EchoRequestTest, OnlyTheAskedTargetsGenuineReplyCounts) {
    openPingStream("kitro-7.0");
    const std::string asker = sharedStream()->name().data();
    // A third process keeps writing answers of its own to the asker.
    Peer third([asker](Peer& self) {
        const std::unique_ptr<InterAppStream> stream(createStream("third-1.0#thread"));
        Message intruder;
        intruder.sender = stream->name();
        intruder.target.assign(asker.c_str());
        intruder.type.assign("ping");
        intruder.setHeader("ECHO_REQUEST", "INTRUDER");
        SoString text;
        intruder.toText(text);
        self.ready();
        while (!self.finishRequested()) {
            stream->send(intruder.target, text);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    });
    ASSERT_TRUE(third.waitReady());

    // The asked target answers first with a forged digest, then genuinely.
    const std::unique_ptr<InterAppStream> target(createStream("fake-1.0#thread"));
    ASSERT_NE(nullptr, target);
    std::thread answering([&target] {
        if (!target->waitForData(std::chrono::seconds(5)) || !target->receive()) {
            return;
        }
        Message request;
        request.parse(target->takeReceived().data());
        Message reply;
        reply.sender = target->name();
        reply.target = request.sender;
        reply.type.assign("ping");
        reply.setHeader("ECHO_REQUEST", "FORGED");
        target->send(reply.target, SoString(forgedText(reply).c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Without a digest line a reply is taken as it is.
        reply.setHeader("ECHO_REQUEST", "GENUINE");
        SoString text;
        reply.writeText(text);
        target->send(reply.target, text);
    });
    EXPECT_EQ("GENUINE", echo("fake-1.0", "STATUS"));
    answering.join();
    EXPECT_EQ(0, third.finish());
}

TEST_F(EchoRequestTest, APumpThreadDoesNotAnswerARequestWithAForgedDigest) {
    openPingStream("kitro-7.0");
    const auto peer = startPeer();
    const std::shared_ptr<InterAppStream> own = sharedStream();
    Message request;
    request.sender = own->name();
    request.target.assign("peer-1.0#thread");
    request.type.assign("ping");
    request.setHeader("ECHO_REQUEST", "COLOUR");
    ASSERT_TRUE(own->send(request.target, SoString(forgedText(request).c_str())));
    EXPECT_FALSE(own->waitForData(std::chrono::seconds(1)));
    // Signed as it should be, or not signed at all, the same request is answered.
    for (const bool sign : {true, false}) {
        SoString text;
        ASSERT_TRUE(sign ? request.toText(text) : request.writeText(text));
        ASSERT_TRUE(own->send(request.target, text));
        EXPECT_TRUE(own->waitForData(std::chrono::seconds(5))) << sign;
        EXPECT_TRUE(own->receive());
        own->takeReceived();
    }
}

TEST_F(EchoRequestTest, AllRunningAppsCanBeAskedThroughSendCommand) {
    openPingStream("kitro-7.0");
    const auto peer = startPeer();
    FakeContext context("kitro-7.0");
    ASSERT_TRUE(context.startThread());
    setCurrentEndpointContext(&context);
    directory_.installed = {"absent-2.0", "peer-1.0"};
    Services& library = services();
    EXPECT_STREQ("IDLE",
                 library.sendCommand(SoString(kAllRunningApps), "STATUS", 5, nullptr).data());
    // Any other spelling is an ordinary specifier.
    EXPECT_STREQ(kIsNotInstalled,
                 library.sendCommand(SoString("allrunningapps"), "STATUS", 5, nullptr).data());
}

TEST_F(EchoRequestTest, TargetsThatDoNotRunAreReportedWithoutWriting) {
    openPingStream("kitro-7.0");
    directory_.installed = {"absent-2.0"};
    int32_t answered = -1;
    EXPECT_EQ(kIsNotRunning, echo("absent-2.0", "STATUS", 5, nullptr, &answered));
    EXPECT_EQ(0, answered);
    EXPECT_EQ(kIsNotInstalled, echo("missing-1.0", "STATUS", 5, nullptr, &answered));
    EXPECT_EQ(0, answered);
    EXPECT_EQ(kInvalidSpec, echo("", "STATUS"));
    EXPECT_EQ(kInvalidSpec, echo("#thread", "STATUS"));
    // Nothing reached the target folder: the own stream holds nothing either.
    EXPECT_TRUE(sharedStream()->isEmpty());
}

TEST_F(EchoRequestTest, AllRunningAppsAsksEveryTargetAndCountsTheAnswers) {
    openPingStream("kitro-7.0");
    int32_t answered = -1;
    EXPECT_EQ("", echo(kAllRunningApps, "STATUS", 5, nullptr, &answered));
    EXPECT_EQ(0, answered);

    const auto peer = startPeer();
    directory_.installed = {"peer-1.0", "absent-2.0"};
    EXPECT_EQ(kIsNotRunning, echo(kAllRunningApps, "STATUS", 5, nullptr, &answered));
    EXPECT_EQ(1, answered);
    directory_.installed = {"absent-2.0", "peer-1.0"};
    EXPECT_EQ("IDLE", echo(kAllRunningApps, "STATUS", 5, nullptr, &answered));
    EXPECT_EQ(1, answered);
}

TEST_F(EchoRequestTest, MessagesThatCannotBeSent) {
    InterAppStream* stream = createStream("kitro-7.0#ping");
    ASSERT_NE(nullptr, stream);
    const std::unique_ptr<InterAppStream> own(stream);
    const std::unique_ptr<InterAppStream> target(createStream("other-1.0#thread"));
    ASSERT_NE(nullptr, target);

    Message toItself;
    toItself.sender = stream->name();
    toItself.target = stream->name();
    EXPECT_EQ(kUndefined, std::string(sendAndWait(toItself, *stream).data()));

    Message broken;
    broken.sender = stream->name();
    broken.target = target->name();
    broken.setHeader("Note", "two\nlines");
    EXPECT_EQ(kMsgToStringError, std::string(sendAndWait(broken, *stream).data()));
    EXPECT_FALSE(target->hasData());
}

// A reply stream that someone floods with stale blocks for `floodFor`: there is always one
// more to read. Its target is always there and takes every write.
class FloodedStream : public BaseInterAppStream {
public:
    explicit FloodedStream(std::chrono::milliseconds floodFor)
        : BaseInterAppStream("kitro-7.0#ping", false),
          floodEnd_(std::chrono::steady_clock::now() + floodFor) {}

    bool isOpen() const override { return true; }
    bool send(const char*, int32_t, const char*, int32_t) override {
        ++writes;
        return true;
    }
    bool receive() override {
        received_.append("stale");
        return true;
    }
    bool hasData() override { return std::chrono::steady_clock::now() < floodEnd_; }
    bool isNameFree(const char*, bool) override { return false; }
    bool waitForData(std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(10)));
        return hasData();
    }

    int writes = 0;

private:
    std::chrono::steady_clock::time_point floodEnd_;
};

TEST_F(EchoRequestTest, AFloodOfTheAskersStreamCannotHoldARequestPastItsTimeOut) {
    FloodedStream stream(std::chrono::seconds(10));
    Message request;
    request.sender = stream.name();
    request.target.assign("peer-1.0#thread");
    request.type.assign("ping");
    request.timeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(kTimeoutWord, std::string(sendAndWait(request, stream).data()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Written once, at once: no stale block can be taken for its answer.
    EXPECT_EQ(1, stream.writes);
}

TEST_F(EchoRequestTest, WithoutASharedStreamNothingIsAsked) {
    // Every name the shared stream could take is held.
    std::vector<std::unique_ptr<InterAppStream>> held;
    for (int i = 0; i < 9; ++i) {
        held.emplace_back(createStream("interappstream-1.0"));
        ASSERT_NE(nullptr, held.back());
    }
    closeSharedStream();
    EXPECT_EQ(nullptr, sharedStream());
    EXPECT_EQ("", echo("peer-1.0", "STATUS"));

    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    EXPECT_STREQ(kNoInterAppStream, thread.sendCommand("peer-1.0", "STATUS", 2, nullptr).data());
}

} // namespace
} // namespace endpointtest
