#include "Endpoint/EchoRequest.h"

#include "EndpointTestSupport.h"

#include "Endpoint/ResultWords.h"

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

class EchoRequestTest : public EndpointTest {
protected:
    // Another application, "peer-1.0", whose pump thread serves its command endpoint until the
    // test ends it.
    std::unique_ptr<Peer> startPeer() {
        auto peer = std::make_unique<Peer>([](Peer& self) {
            FakeContext context("peer-1.0");
            context.addEndpoint("main");
            setCurrentEndpointContext(&context);
            if (!context.startThread()) {
                return 2;
            }
            context.thread()->setStatus("COLOUR", "blue");
            self.ready();
            while (!self.finishRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            setCurrentEndpointContext(nullptr);
            return 0;
        });
        EXPECT_TRUE(peer->waitReady());
        return peer;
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
