#include "Endpoint/Endpoint.h"

#include "EndpointTestSupport.h"

#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineSystem.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace endpointtest {
namespace {

using transporttest::Peer;
using namespace VoObjects::Hopline;

// Two endpoints of the application "kitro-7.0": "main" (the context's main endpoint) and
// "tool".
class LocalEndpointsTest : public EndpointTest {
protected:
    void SetUp() override {
        EndpointTest::SetUp();
        main_ = context_.addEndpoint("main");
        tool_ = context_.addEndpoint("tool");
        ASSERT_STREQ("kitro-7.0#main", main_->name().data());
        ASSERT_STREQ("kitro-7.0#tool", tool_->name().data());
        setCurrentEndpointContext(&context_);
    }

    RecordingHandler* handlerOn(Endpoint* endpoint, const char* type, int32_t serial,
                                std::vector<std::string>* log) {
        auto handler = std::make_shared<RecordingHandler>(type, serial, log);
        endpoint->addHandler(handler);
        return handler.get();
    }

    // A message from main to `target` that asks for the notices in `request`.
    static void address(Message& message, const char* target, int32_t serial, const char* request) {
        message.sender.assign("kitro-7.0#main");
        message.target.assign(target);
        message.type.assign("Render");
        message.body.assign("job");
        message.serial = serial;
        message.responseRequest.assign(request);
    }

    // `peer` writes `count` messages with bodies of `bodyLength` bytes to `endpoint` as one
    // block, and the endpoint reads it without handling anything.
    static void receiveBlockFrom(InterAppStream& peer, Endpoint& endpoint, int count,
                                 size_t bodyLength) {
        SoString block;
        for (int i = 0; i < count; ++i) {
            Message message;
            message.sender = peer.name();
            message.target = endpoint.name();
            message.type.assign("Render");
            message.body.assign(std::string(bodyLength, 'b').c_str());
            SoString text;
            ASSERT_TRUE(message.toText(text));
            block.append(text);
        }
        ASSERT_TRUE(peer.send(endpoint.name(), block));
        endpoint.pumpEndpoint(-1, false);
    }

    // Sends from main to `target`, which is not running, a message under `serial` that asks for
    // its result or time-out, with a time-out watch; gives its time stamp.
    int64_t sendWatched(const char* target, int32_t serial, int64_t timeout) {
        Message message;
        address(message, target, serial, "Result Timeout");
        message.timeout = timeout;
        message.setHeader("TIMEOUT_DETECTOR", "TARGET");
        main_->send(message, true, 0, nullptr);
        return message.timestamp;
    }

    // Queues a thousand more messages for `target`, so that its oldest message is dropped.
    void pushOutTheOldest(const char* target) {
        for (int32_t serial = 100; serial < 1100; ++serial) {
            Message* message = new Message;
            address(*message, target, serial, "");
            ASSERT_TRUE(main_->outgoing().enqueue(message));
        }
    }

    bool pumpUntilLogged(const std::vector<std::string>& log, size_t count) {
        return pumpUntil(context_, [&] { return log.size() >= count; });
    }

    FakeContext context_{"kitro-7.0"};
    Endpoint* main_ = nullptr;
    Endpoint* tool_ = nullptr;
};

TEST(MessageKind, FromTypeAndReplyFields) {
    const struct {
        const char* type;
        int32_t received, result, error;
        int32_t kind;
    } cases[] = {
        {"Quillo", -1, -1, -1, 1},    {"Quillo", 5, -1, -1, 2}, {"Debug", -1, 5, -1, 3},
        {"Quillo", -1, -1, 5, 4},     {"Debug", -1, -1, -1, 1}, {"Received", -1, -1, -1, 2},
        {"Result", -1, -1, -1, 3},    {"Error", -1, -1, -1, 4}, {"Timeout", -1, -1, -1, 5},
        {"Log", -1, -1, -1, 6},       {"Idle", -1, -1, -1, 7},  {"Render", -1, 5, -1, 0},
        {"Processed", -1, -1, -1, 0},
    };
    for (const auto& test : cases) {
        Message message;
        message.type.assign(test.type);
        message.received = test.received;
        message.result = test.result;
        message.error = test.error;
        EXPECT_EQ(test.kind, messageKind(message)) << test.type;
    }
}

TEST_F(LocalEndpointsTest, HandlersAreFoundByTypeAndSerial) {
    std::vector<std::string> log;
    RecordingHandler* any = handlerOn(main_, "Render", -1, &log);
    RecordingHandler* seven = handlerOn(main_, "Render", 7, &log);
    EXPECT_EQ(seven, main_->findHandler("Render", 7).get());
    EXPECT_EQ(any, main_->findHandler("Render", 8).get());
    EXPECT_EQ(seven, main_->findHandler("", 7).get());
    EXPECT_EQ(nullptr, main_->findHandler("", 8));
    EXPECT_EQ(nullptr, main_->findHandler("Other", -1));

    // A handler of the same type and serial replaces the earlier one, which goes back.
    auto newSeven = std::make_shared<RecordingHandler>("Render", 7, &log);
    EXPECT_EQ(seven, main_->addHandler(newSeven).get());
    EXPECT_EQ(nullptr, main_->addHandler(newSeven));
    EXPECT_EQ(newSeven, main_->takeHandler("Render", 7));
    EXPECT_EQ(any, main_->findHandler("Render", 7).get()) << "added once only";

    EXPECT_FALSE(main_->removeHandlers(-1));
    handlerOn(main_, "Result", 9, &log);
    handlerOn(main_, "Error", 9, &log);
    EXPECT_TRUE(main_->removeHandlers(9));
    EXPECT_EQ(nullptr, main_->findHandler("", 9));
    EXPECT_FALSE(main_->removeHandlers(9));
}

TEST_F(LocalEndpointsTest, LocalDeliveryWithReceiptResultAndWaiting) {
    std::vector<std::string> mainLog;
    std::vector<std::string> toolLog;
    handlerOn(tool_, "Render", -1, &toolLog)->answer = "done";
    handlerOn(main_, "Result", 77, &mainLog);

    Message message;
    address(message, "kitro-7.0#tool", 77, "Received Result");
    message.sender.assign("", 0); // filled in with the endpoint's name
    ASSERT_TRUE(main_->send(message, false, 0, nullptr));
    EXPECT_STREQ("kitro-7.0#main", message.sender.data());
    EXPECT_STREQ("Received Result Processed", message.responseRequest.data());
    EXPECT_EQ(1, tool_->incoming().count());
    EXPECT_EQ(1, main_->incoming().count()) << "the receipt reaches the sender";

    ASSERT_TRUE(pumpUntilLogged(mainLog, 1));
    EXPECT_EQ((std::vector<std::string>{"Render|0|77|job"}), toolLog);
    EXPECT_EQ((std::vector<std::string>{"Result|3|77|done"}), mainLog);
    context_.pump(kPumpIncoming | kPumpOutgoing);
    EXPECT_EQ(nullptr, main_->findHandler("", 77)) << "a handler of one serial is used once";

    // Waiting for the reply pumps until the handler of the serial is gone.
    handlerOn(main_, "Result", 78, &mainLog);
    Message waited;
    address(waited, "kitro-7.0#tool", 78, "Result");
    EXPECT_TRUE(main_->send(waited, false, 5, nullptr));
    EXPECT_EQ("Result|3|78|done", mainLog.back());
    EXPECT_FALSE(main_->waitForReply(waited, 0));
}

TEST_F(LocalEndpointsTest, MessagesThatAreNotSent) {
    Message empty; // "Quillo" without a body that answers nothing
    empty.target.assign("kitro-7.0#tool");
    EXPECT_FALSE(main_->send(empty, true, 0, nullptr));

    Message notice;
    address(notice, "kitro-7.0#tool", 5, "");
    notice.type.assign("Timeout");
    notice.setHeader("TIMEOUT_DETECTOR", "SENDER");
    EXPECT_FALSE(main_->send(notice, true, 0, nullptr));
    EXPECT_EQ(0, tool_->incoming().count());
}

TEST_F(LocalEndpointsTest, FailuresBecomeErrorRepliesToTheSender) {
    std::vector<std::string> log;
    handlerOn(main_, "Error", -1, &log);
    context_.launchResult = false;
    const SoString parameters("-x");
    const struct {
        const char* target;
        bool launching;
        const char* header;
        const char* text;
    } cases[] = {
        {"", true, nullptr, "ERROR: INVALID SPECIFIER"},
        {"other-1.0#main", false, nullptr, "ERROR: LAUNCHING IS SUPPRESSED"},
        {"other-1.0#main", true, nullptr, "ERROR: TARGET COULD NOT BE LAUNCHED"},
        {"kitro-7.0#tool", true, "two\nlines", "ERROR: CAN'T STREAM MESSAGE TO STRING"},
    };
    int32_t serial = 100;
    for (const auto& test : cases) {
        Message message;
        address(message, test.target, ++serial, "Error");
        if (test.header != nullptr) {
            message.setHeader("Note", test.header);
        }
        EXPECT_FALSE(main_->send(message, test.launching, 0, &parameters)) << test.text;
        ASSERT_TRUE(pumpUntilLogged(log, static_cast<size_t>(serial - 100))) << test.text;
        EXPECT_EQ("Error|4|" + std::to_string(serial) + "|" + test.text + "|code=59", log.back());
    }
    EXPECT_EQ((std::vector<std::string>{"other-1.0#main|-x"}), context_.launches);
    EXPECT_FALSE(main_->hasOutgoing());
    EXPECT_EQ(0, tool_->incoming().count());
}

TEST_F(LocalEndpointsTest, HandlerFailuresAreAnsweredWithTheirCodes) {
    std::vector<std::string> errors;
    std::vector<std::string> toolLog;
    handlerOn(main_, "Error", -1, &errors);
    RecordingHandler* render = handlerOn(tool_, "Render", -1, &toolLog);

    render->answer = "bad input";
    render->result = 5;
    Message refused;
    address(refused, "kitro-7.0#tool", 201, "Error");
    ASSERT_TRUE(main_->send(refused, false, 0, nullptr));
    ASSERT_TRUE(pumpUntilLogged(errors, 1));
    EXPECT_EQ("Error|4|201|bad input|code=5", errors.back());

    render->raise = true;
    Message raising;
    address(raising, "kitro-7.0#tool", 202, "Error");
    ASSERT_TRUE(main_->send(raising, false, 0, nullptr));
    ASSERT_TRUE(pumpUntilLogged(errors, 2));
    EXPECT_EQ("Error|4|202|Exception|code=-29", errors.back());
    EXPECT_EQ(2u, toolLog.size());
}

TEST_F(LocalEndpointsTest, MessagesWithABadDigestAreRejected) {
    std::vector<std::string> errors;
    std::vector<std::string> toolLog;
    std::vector<std::string> receipts;
    handlerOn(main_, "Error", -1, &errors);
    handlerOn(main_, "Received", -1, &receipts);
    handlerOn(tool_, "Render", -1, &toolLog);

    Message message;
    address(message, "kitro-7.0#tool", 300, "Error Received");
    const std::string forged = forgedText(message);
    ASSERT_TRUE(main_->stream()->send(SoString("kitro-7.0#tool"), SoString(forged.c_str())));

    ASSERT_TRUE(pumpUntilLogged(errors, 1));
    EXPECT_EQ("Error|4|300|ERROR: MESSAGE REJECTED|code=53", errors.back());
    EXPECT_TRUE(toolLog.empty());
    // The rejected message was still acknowledged.
    EXPECT_EQ((std::vector<std::string>{"Received|2|300|"}), receipts);
}

TEST_F(LocalEndpointsTest, UnreachableTargetsAreQueuedAndExpireAfterTenMinutes) {
    std::vector<std::string> timeouts;
    handlerOn(main_, "Timeout", -1, &timeouts);
    const SoString parameters("-open file");
    Message message;
    address(message, "late-1.0#main", 400, "Timeout");
    const int64_t sentFrom = nowSeconds();
    EXPECT_FALSE(main_->send(message, true, 0, &parameters)) << "queued, not delivered";
    const int64_t sentBy = nowSeconds();
    EXPECT_EQ((std::vector<std::string>{"late-1.0#main|-open file"}), context_.launches);
    ASSERT_TRUE(main_->hasOutgoing());

    EXPECT_FALSE(main_->pumpOutgoing());
    ASSERT_TRUE(main_->hasOutgoing());
    std::unique_ptr<Message> queued(main_->outgoing().takeNext(-1));
    ASSERT_NE(nullptr, queued);
    // The stamp keeps the time of sending; the retry that found the target still unreachable
    // may have come a second later on a slow machine.
    const int64_t firstQueued = std::strtoll(queued->header("QUEUESTAMP").data(), nullptr, 10);
    EXPECT_GE(firstQueued, sentFrom);
    EXPECT_LE(firstQueued, sentBy);
    EXPECT_GE(queued->timestamp, firstQueued);

    // First put back more than ten minutes ago: the next passes expire it.
    SoString longAgo;
    longAgo.appendUnsigned64(static_cast<uint64_t>(nowSeconds() - 700));
    queued->setHeader("QUEUESTAMP", longAgo.data());
    ASSERT_TRUE(main_->outgoing().enqueue(queued.release()));
    EXPECT_FALSE(main_->pumpOutgoing());
    EXPECT_FALSE(main_->pumpOutgoing());
    EXPECT_FALSE(main_->hasOutgoing());
    ASSERT_TRUE(pumpUntilLogged(timeouts, 1));
    EXPECT_EQ("Timeout|5|400|", timeouts.back());
}

TEST_F(LocalEndpointsTest, TimeoutWatchesLiveInTheSendersQueueUntilTheirSerialIsDone) {
    std::vector<std::string> log;
    Message message;
    address(message, "kitro-7.0#tool", 500, "Timeout");
    message.timeout = 30;
    message.setHeader("TIMEOUT_DETECTOR", "TARGET");
    ASSERT_TRUE(main_->send(message, false, 0, nullptr));
    EXPECT_EQ(1, main_->incoming().count());
    EXPECT_TRUE(main_->hasIncomingWork());
    // The watch is passed over when the endpoint handles its messages.
    EXPECT_FALSE(main_->pumpEndpoint(-1, true));

    handlerOn(main_, "Result", 500, &log);
    EXPECT_TRUE(main_->removeHandlers(500));
    EXPECT_EQ(0, main_->incoming().count());
}

TEST_F(LocalEndpointsTest, QueuedMessagesAreReportedToTheForwardListener) {
    std::vector<std::string> forwarded;
    handlerOn(main_, "FWDMESSAGES", -1, &forwarded);
    Message message;
    address(message, "kitro-7.0#tool", 600, "");
    ASSERT_TRUE(main_->send(message, false, 0, nullptr));
    ASSERT_EQ(1u, forwarded.size());
    const std::string expected = "/messages/kitro-7.0/kitro-7.0#tool/msg600;1;msg[" +
                                 std::string(timeStamp(message.timestamp).data()) + "];added;\n";
    EXPECT_NE(std::string::npos, forwarded[0].find(expected)) << forwarded[0];
    EXPECT_EQ(0u, forwarded[0].find("FWDMESSAGES|0|"));

    Message debug;
    address(debug, "kitro-7.0#tool", 601, "");
    debug.type.assign("Debug");
    ASSERT_TRUE(main_->send(debug, false, 0, nullptr));
    EXPECT_EQ(1u, forwarded.size()) << "debug traffic is not reported";
}

TEST_F(LocalEndpointsTest, DiagnosticsRecordsNameTheQueuesAndHandlers) {
    std::vector<std::string> log;
    handlerOn(main_, "Render", -1, &log);
    handlerOn(main_, "Result", 12, &log);
    Message queued;
    address(queued, "late-1.0#main", 12, "");
    main_->send(queued, true, 0, nullptr);

    SoString out;
    main_->diagnostics(out, "/kitro-7.0/instances");
    const std::string text = out.data();
    const std::string root = "/kitro-7.0/instances/kitro-7.0#main";
    for (const std::string& record : {
             root + ";1;kitro-7.0#main;(main);\n",
             root + "/in;1;Incoming;0;\n",
             root + "/out/msg12;1;msg[",
             root + "/out;1;Outgoing;1;\n",
             root + "/handler;1;Handler;2;\n" + root +
                 "/handler/Render;0;Render;for all messages;\n" + root +
                 "/handler/Result;0;Result;for only msg #12;\n",
         }) {
        EXPECT_NE(std::string::npos, text.find(record)) << record << "\nin\n" << text;
    }
    SoString tool;
    tool_->diagnostics(tool, "/x");
    EXPECT_EQ(0u, std::string(tool.data()).find("/x/kitro-7.0#tool;1;kitro-7.0#tool;;\n"));
}

// A target that never reads keeps at most a thousand messages in the outgoing queue: the oldest
// beyond that are dropped without a time-out notice and counted in the records.
TEST_F(LocalEndpointsTest, OutgoingQueueKeepsAThousandMessagesPerTarget) {
    std::vector<std::string> timeouts;
    handlerOn(main_, "Timeout", -1, &timeouts);
    for (int32_t serial = 1; serial <= 1003; ++serial) {
        Message* message = new Message;
        address(*message, "late-1.0#main", serial, "Timeout");
        ASSERT_TRUE(main_->outgoing().enqueue(message));
    }
    Message other;
    address(other, "other-1.0#main", 2000, "Timeout");
    ASSERT_TRUE(main_->outgoing().enqueue(new Message(other)));
    EXPECT_EQ(1001, main_->outgoing().count());
    std::unique_ptr<Message> oldest(main_->outgoing().takeNext(-1));
    ASSERT_NE(nullptr, oldest);
    EXPECT_EQ(4, oldest->serial);

    SoString out;
    main_->diagnostics(out, "/p");
    const std::string root = "/p/kitro-7.0#main/out";
    EXPECT_NE(std::string::npos,
              std::string(out.data())
                  .find(root + "/dropped;0;Dropped;3;\n" + root + ";1;Outgoing;1000;\n"));
    context_.pump(kPumpIncoming);
    EXPECT_TRUE(timeouts.empty());
}

// A message the outgoing queue drops never gets the notice its handlers wait for, so they go
// with it. A dropped reply carries another process's serial, which may equal one of ours: the
// handlers of that serial stay.
TEST_F(LocalEndpointsTest, HandlersOfADroppedMessageGoWithIt) {
    std::vector<std::string> log;
    handlerOn(main_, "Result", 1, &log);
    handlerOn(main_, "Error", 1, &log);
    handlerOn(main_, "Result", 2, &log);
    handlerOn(main_, "Result", 3, &log);
    Message* request = new Message;
    address(*request, "late-1.0#main", 1, "Result Processed");
    ASSERT_TRUE(main_->outgoing().enqueue(request));
    Message* reply = new Message;
    address(*reply, "late-1.0#main", 2, "");
    reply->type.assign("Result");
    ASSERT_TRUE(main_->outgoing().enqueue(reply));
    for (int32_t serial = 100; serial < 1100; ++serial) {
        Message* message = new Message;
        address(*message, "late-1.0#main", serial, "Processed");
        ASSERT_TRUE(main_->outgoing().enqueue(message));
    }
    ASSERT_EQ(2u, main_->outgoing().droppedCount());

    EXPECT_EQ(nullptr, main_->findHandler("", 1));
    EXPECT_NE(nullptr, main_->findHandler("Result", 2));
    EXPECT_NE(nullptr, main_->findHandler("Result", 3));
    EXPECT_TRUE(log.empty());
}

// Two messages sent under one serial, to two targets: the handlers bound to it serve both. When
// one is dropped they stay, with the time-out watch of the other; they go, with that watch, once
// the other has ended too, dropped in turn or answered. Both watches bear the same time stamp
// when sent within one second, whichever was sent first.
TEST_F(LocalEndpointsTest, HandlersOfASerialStayWhileAnotherMessageUnderItWaits) {
    const struct {
        int32_t serial;
        const char* dropped; // a target that never reads: its oldest message is dropped
        const char* other;
        bool otherAnswers; // else the other is dropped too
        bool otherSentFirst;
    } cases[] = {
        {42, "late-1.0#main", "slow-1.0#main", false, false},
        {43, "late-2.0#main", "kitro-7.0#tool", true, false},
        {44, "late-3.0#main", "slow-3.0#main", false, true},
    };
    std::vector<std::string> toolLog;
    handlerOn(tool_, "Render", -1, &toolLog)->answer = "done";
    for (const auto& test : cases) {
        std::vector<std::string> log;
        handlerOn(main_, "Result", test.serial, &log);
        handlerOn(main_, "Error", test.serial, &log);
        const auto sendUnderTheSerial = [&](const char* target, int64_t timeout) {
            return sendWatched(target, test.serial, timeout);
        };
        int64_t otherSent = 0;
        if (test.otherSentFirst) {
            otherSent = sendUnderTheSerial(test.other, 50);
        }
        sendUnderTheSerial(test.dropped, 30);
        if (!test.otherSentFirst) {
            otherSent = sendUnderTheSerial(test.other, 50);
        }
        ASSERT_EQ(2, main_->incoming().count()) << "a time-out watch for each";

        pushOutTheOldest(test.dropped);
        EXPECT_NE(nullptr, main_->findHandler("Result", test.serial)) << test.serial;
        EXPECT_NE(nullptr, main_->findHandler("Error", test.serial)) << test.serial;
        ASSERT_EQ(1, main_->incoming().count()) << test.serial;
        SoString watch;
        main_->incoming().describe(watch, "/w");
        const std::string otherDeadline =
            std::string(";Timeout;") + timeStamp(otherSent + 51).data() + ";";
        EXPECT_NE(std::string::npos, std::string(watch.data()).find(otherDeadline))
            << "the watch left is the other's\n"
            << watch.data();

        if (test.otherAnswers) {
            EXPECT_TRUE(pumpUntil(context_, [&] { return !log.empty(); }));
            EXPECT_TRUE(pumpUntil(context_, [&] { return main_->incoming().count() == 0; }));
            EXPECT_EQ(
                (std::vector<std::string>{"Result|3|" + std::to_string(test.serial) + "|done"}),
                log);
        } else {
            pushOutTheOldest(test.other);
            EXPECT_TRUE(log.empty());
        }
        EXPECT_EQ(nullptr, main_->findHandler("", test.serial)) << test.serial;
        EXPECT_EQ(0, main_->incoming().count()) << test.serial;
    }
}

// A handler that takes the place of another of the same type and serial serves the messages
// already sent under that serial: dropping one of them keeps it while another still waits.
TEST_F(LocalEndpointsTest, AReplacedHandlerStaysWhileAMessageUnderItsSerialWaits) {
    std::vector<std::string> log;
    handlerOn(main_, "Result", 46, &log);
    sendWatched("late-4.0#main", 46, 30);
    sendWatched("slow-4.0#main", 46, 30);
    EXPECT_NE(nullptr, main_->addHandler(std::make_shared<RecordingHandler>("Result", 46, &log)));

    pushOutTheOldest("late-4.0#main");
    EXPECT_NE(nullptr, main_->findHandler("Result", 46));
    EXPECT_EQ(1, main_->incoming().count());
    pushOutTheOldest("slow-4.0#main");
    EXPECT_EQ(nullptr, main_->findHandler("Result", 46));
    EXPECT_EQ(0, main_->incoming().count());
}

// A queued message that asked for no time-out notice ends in silence once its target has stayed
// unreachable past the put-back limit, as a dropped one does: the handlers of its serial stay
// while another message under it waits, with that one's time-out watch, and go once that one has
// ended too, dropped by the per-target bound or expired in silence in turn.
TEST_F(LocalEndpointsTest, HandlersOfASerialGoOnceItsMessagesHaveExpiredInSilenceOrBeenDropped) {
    constexpr int64_t kPutBackLimit = 2;
    Endpoint::setPutBackLimit(std::chrono::seconds(kPutBackLimit));
    const struct {
        int32_t serial;
        const char* expiring;
        const char* other;
        bool otherDropped; // else it expires in silence too
    } cases[] = {
        {47, "late-5.0#main", "slow-5.0#main", true},
        {48, "late-6.0#main", "slow-6.0#main", false},
    };
    for (const auto& test : cases) {
        std::vector<std::string> log;
        handlerOn(main_, "Result", test.serial, &log);
        Message expiring;
        address(expiring, test.expiring, test.serial, "Result");
        main_->send(expiring, true, 0, nullptr);
        // Sent a whole limit later, the other is still far from its own when the first is
        // stamped back at the next pass and expires at the one after.
        while (nowSeconds() < expiring.timestamp + kPutBackLimit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (test.otherDropped) {
            sendWatched(test.other, test.serial, 30);
        } else {
            Message other;
            address(other, test.other, test.serial, "Result");
            main_->send(other, true, 0, nullptr);
        }
        main_->pumpOutgoing();
        main_->pumpOutgoing();
        ASSERT_EQ(nullptr, main_->outgoing().findByTarget(test.expiring)) << test.serial;
        ASSERT_NE(nullptr, main_->outgoing().findByTarget(test.other)) << test.serial;
        EXPECT_NE(nullptr, main_->findHandler("Result", test.serial)) << test.serial;
        EXPECT_EQ(test.otherDropped ? 1 : 0, main_->incoming().count()) << test.serial;

        if (test.otherDropped) {
            pushOutTheOldest(test.other);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (main_->outgoing().findByTarget(test.other) != nullptr &&
                   std::chrono::steady_clock::now() < deadline) {
                main_->pumpOutgoing();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_EQ(nullptr, main_->outgoing().findByTarget(test.other)) << test.serial;
        }
        EXPECT_EQ(nullptr, main_->findHandler("", test.serial)) << test.serial;
        EXPECT_EQ(0, main_->incoming().count()) << test.serial;
        EXPECT_TRUE(log.empty());
    }
}

// Any application of the user may pack blocks with thousands of messages and send them faster
// than they are handled: the endpoint queues a bounded number of them, and a bounded length of
// their texts, and has room again once it has handled them.
TEST_F(LocalEndpointsTest, ReceivedMessagesQueuedAtOnceAreBounded) {
    const std::unique_ptr<InterAppStream> peer(createStream("flood-1.0#main"));
    ASSERT_NE(nullptr, peer);
    const auto receiveBlock = [&](int count, size_t bodyLength) {
        receiveBlockFrom(*peer, *main_, count, bodyLength);
    };
    const auto handleAll = [&] {
        while (main_->pumpEndpoint(-1, true)) {
        }
    };

    for (int i = 0; i < 3; ++i) {
        receiveBlock(2000, 3);
    }
    EXPECT_EQ(4096, main_->incoming().count());
    handleAll();
    ASSERT_EQ(0, main_->incoming().count());
    // Eight mebibytes of text: seven messages of one mebibyte and a little more.
    for (int i = 0; i < 10; ++i) {
        receiveBlock(1, 1 << 20);
    }
    EXPECT_EQ(7, main_->incoming().count());
    handleAll();
    receiveBlock(1, 3);
    EXPECT_EQ(1, main_->incoming().count());
}

// A flood of received messages: the drops are said at most once a window, and the last line,
// which comes once the drops stop although nothing arrives any more, or when the endpoint goes,
// gives the whole count.
TEST_F(LocalEndpointsTest, TheLastLineOfDroppedReceivedMessagesGivesTheWholeCount) {
    const struct {
        const char* name;
        std::chrono::milliseconds window;
        bool endpointGoes; // else it is pumped on, as the pump thread does on every pass
    } cases[] = {
        {"kitro-7.0#pumped", std::chrono::milliseconds(200), false},
        // A window longer than any test: only the deletion says the rest.
        {"kitro-7.0#deleted", std::chrono::hours(1), true},
    };
    const std::unique_ptr<InterAppStream> peer(createStream("flood-1.0#main"));
    ASSERT_NE(nullptr, peer);
    constexpr size_t kLong = 1 << 20;
    for (const auto& test : cases) {
        DropCount::setWindow(test.window);
        const StandardErrorCapture errors(folder() + "/stderr");
        auto endpoint = std::make_unique<Endpoint>(&context_, test.name);
        ASSERT_STREQ(test.name, endpoint->name().data());
        // Seven messages of a mebibyte fill the text the queue holds: every further one is
        // dropped, for more than two windows and two messages at least.
        for (int i = 0; i < 7; ++i) {
            receiveBlockFrom(*peer, *endpoint, 1, kLong);
        }
        int drops = 0;
        const auto start = std::chrono::steady_clock::now();
        while (drops < 2 ||
               (!test.endpointGoes && std::chrono::steady_clock::now() - start < 2 * test.window)) {
            receiveBlockFrom(*peer, *endpoint, 1, kLong);
            ++drops;
        }
        ASSERT_EQ(7, endpoint->incoming().count());
        const std::string line = std::string("Messaging: received messages dropped at ") +
                                 test.name + ", " + std::to_string(drops) +
                                 " in all; at most 4096 wait at a time.";
        const std::string said = std::string("dropped at ") + test.name + ",";
        if (test.endpointGoes) {
            EXPECT_EQ(1u, errors.linesWith(said).size()) << "within one window";
            endpoint.reset();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (errors.linesWith(line).empty() && std::chrono::steady_clock::now() < deadline) {
                endpoint->pumpEndpoint(-1, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const std::vector<std::string> lines = errors.linesWith(said);
        ASSERT_FALSE(lines.empty()) << test.name;
        EXPECT_EQ(line, lines.back()) << test.name;
        EXPECT_EQ(std::string("Messaging: received messages dropped at ") + test.name +
                      ", 1 in all; at most 4096 wait at a time.",
                  lines.front())
            << "the first drop is said at once";
    }
}

TEST_F(LocalEndpointsTest, MessagesAndRepliesTravelBetweenProcesses) {
    Peer peer([](Peer& self) {
        FakeContext context("peer-1.0");
        Endpoint* endpoint = context.addEndpoint("main");
        setCurrentEndpointContext(&context);
        std::vector<std::string> log;
        auto handler = std::make_shared<RecordingHandler>("Render", -1, &log);
        handler->answer = "rendered";
        endpoint->addHandler(handler);
        self.ready();
        while (!self.finishRequested()) {
            context.pump(kPumpIncoming | kPumpOutgoing);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        setCurrentEndpointContext(nullptr);
        return log.size() == 1 && log[0] == "Render|0|700|job" ? 0 : 3;
    });
    ASSERT_TRUE(peer.waitReady());

    std::vector<std::string> results;
    handlerOn(main_, "Result", 700, &results);
    Message message;
    address(message, "peer-1.0#main", 700, "Result");
    EXPECT_TRUE(main_->send(message, false, 5, nullptr));
    EXPECT_EQ((std::vector<std::string>{"Result|3|700|rendered"}), results);
    EXPECT_EQ(0, peer.finish());
}

TEST_F(LocalEndpointsTest, EveryReplyToABurstArrives) {
    constexpr int kBurst = 100;
    Peer peer([](Peer& self) {
        FakeContext context("peer-1.0");
        Endpoint* endpoint = context.addEndpoint("main");
        setCurrentEndpointContext(&context);
        std::vector<std::string> log;
        endpoint->addHandler(std::make_shared<RecordingHandler>("Render", -1, &log));
        // Its pump thread reads the endpoint too, as in any host.
        if (!context.startThread()) {
            return 2;
        }
        self.ready();
        while (!self.finishRequested()) {
            context.pump(kPumpIncoming | kPumpOutgoing);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        setCurrentEndpointContext(nullptr);
        return log.size() == kBurst ? 0 : 3;
    });
    ASSERT_TRUE(peer.waitReady());

    // Each message gets a "Received" and a "Processed" notice, read by a second thread while
    // the burst goes out. That thread also writes what waits in the outgoing queue, as a host's
    // pump does: a peer slower than the burst (a loaded machine) leaves its mailslot full, and
    // the sends that find it full queue their messages there.
    std::vector<std::string> replies;
    handlerOn(main_, "Received", -1, &replies);
    handlerOn(main_, "Processed", -1, &replies);
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (replies.size() < 2 * kBurst && std::chrono::steady_clock::now() < deadline) {
            const bool wrote = main_->pumpOutgoing();
            if (!main_->pumpEndpoint(-1, true) && !wrote) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    for (int serial = 1; serial <= kBurst; ++serial) {
        Message message;
        address(message, "peer-1.0#main", 2000 + serial, "Received");
        main_->send(message, false, 0, nullptr);
    }
    reader.join();
    EXPECT_EQ(2u * kBurst, replies.size());
    EXPECT_EQ(0, peer.finish());
}

} // namespace
TEST_F(LocalEndpointsTest, AMessageToARunningTargetWhoseMailslotIsFullWaitsInTheQueue) {
    // A running peer that reads nothing until it is asked to finish: its mailslot fills up.
    Peer peer([](Peer& self) {
        FakeContext context("peer-1.0");
        Endpoint* endpoint = context.addEndpoint("main");
        std::vector<std::string> log;
        endpoint->addHandler(std::make_shared<RecordingHandler>("Render", -1, &log));
        setCurrentEndpointContext(&context);
        self.ready();
        while (!self.finishRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Then it reads everything that was sent, queued messages included.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log.size() < 20 && std::chrono::steady_clock::now() < deadline) {
            context.pump(kPumpIncoming);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        setCurrentEndpointContext(nullptr);
        return log.size() == 20 ? 0 : 3;
    });
    ASSERT_TRUE(peer.waitReady());
    std::vector<std::string> errors;
    handlerOn(main_, "Error", -1, &errors);
    // Without launching: the target runs, so what does not fit is kept for later, not refused.
    for (int serial = 3001; serial <= 3020; ++serial) {
        Message message;
        address(message, "peer-1.0#main", serial, "Error");
        main_->send(message, false, 0, nullptr);
    }
    EXPECT_TRUE(main_->hasOutgoing());
    std::thread finishing([&] { EXPECT_EQ(0, peer.finish()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (main_->hasOutgoing() && std::chrono::steady_clock::now() < deadline) {
        main_->pumpOutgoing();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finishing.join();
    EXPECT_FALSE(main_->hasOutgoing());
    main_->pumpEndpoint(-1, true);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace endpointtest
