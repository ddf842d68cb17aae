/*
 * Exercises MessageQueue against the fixture's fake services, which record each timeout notice as
 * target, sender, type and serial, and each forwarded copy as name, queue, note, type and serial.
 * The tests cover stamping, the pass over expired and Ignore messages, notices sent with the queue
 * unlocked, per-target limits, the drop listener, removal of time-out watches and diagnostics.
 */
#include "Hopline/MessageQueue.h"

#include "TestSupport.h"
#include "VoObjects/HoplineSystem.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace hoplinetest;
namespace hl = VoObjects::Hopline;
using hl::MessageQueue;

namespace {

class MessageQueueTest : public MessagingTest {
protected:
    // Every made message has sender "me#ping", so its notices are addressed there; the caller owns
    // the message until it is enqueued.
    static Message* make(const char* target, int32_t serial, const char* type = "Quillo") {
        auto* message = new Message;
        message->target.assign(target);
        message->sender.assign("me#ping");
        message->serial = serial;
        message->type.assign(type);
        return message;
    }

    // A five-second timeout stamped ten seconds ago, so the message is already expired when it is
    // queued.
    static Message* expired(const char* target, int32_t serial, const char* request) {
        Message* message = make(target, serial);
        message->timeout = 5;
        message->timestamp = hl::nowSeconds() - 10;
        message->responseRequest.assign(request);
        return message;
    }
};

} // namespace

TEST_F(MessageQueueTest, EnqueueStampsAndRefusesUnaddressedMessages) {
    MessageQueue queue;
    EXPECT_FALSE(queue.enqueue(nullptr));
    Message unaddressed;
    // A message with neither target nor sender is refused like a null one, and nothing is queued.
    EXPECT_FALSE(queue.enqueue(&unaddressed));
    Message noSender;
    noSender.target.assign("x");
    EXPECT_FALSE(queue.enqueue(&noSender));
    EXPECT_EQ(0, queue.count());

    Message* message = make("a", 1);
    message->timestamp = 0;
    ASSERT_TRUE(queue.enqueue(message));
    EXPECT_NEAR(static_cast<double>(hl::nowSeconds()), static_cast<double>(message->timestamp),
                5.0);
    // The zero timeout of a made message became the default of 600 seconds.
    EXPECT_EQ(600, message->timeout);
    EXPECT_EQ(message, queue.findByTarget("a"));
    // Target matching is case-sensitive.
    EXPECT_EQ(nullptr, queue.findByTarget("A"));
}

// The text lengths given with the messages leave with them, and stay with those passed over.
TEST_F(MessageQueueTest, TakeNextSkipsExpiredAndMatchingIgnoreMessages) {
    MessageQueue queue;
    // Text lengths 10, 20, 40 and 80 sum to 150.
    queue.enqueue(expired("gone", 1, "Result Timeout"), 10);
    queue.enqueue(make("watch", 2, "Ignore"), 20);
    Message* ignoreOther = make("other-watch", 3, "Ignore");
    ignoreOther->received = 9;
    queue.enqueue(ignoreOther, 40);
    queue.enqueue(make("next", 4), 80);
    EXPECT_EQ(150u, queue.queuedTextLength());

    // Serial -1 passes over every Ignore message.
    Message* next = queue.takeNext(-1);
    ASSERT_NE(nullptr, next);
    EXPECT_STREQ("next", next->target.data());
    delete next;
    ASSERT_EQ(1u, services_.notices.size());
    // The expired "gone" message asked for Timeout, so its sender got a notice that keeps the
    // original serial 1.
    EXPECT_EQ("me#ping|gone|Timeout|1", services_.notices[0]);
    EXPECT_EQ(2, queue.count());
    // Only the two Ignore messages remain: 20 + 40 = 60.
    EXPECT_EQ(60u, queue.queuedTextLength());

    // Serial 5 matches neither Ignore message: the first one is the result.
    next = queue.takeNext(5);
    ASSERT_NE(nullptr, next);
    EXPECT_STREQ("watch", next->target.data());
    delete next;
    // Serial 9 matches the remaining one, which stays queued.
    EXPECT_EQ(nullptr, queue.takeNext(9));
    EXPECT_EQ(1, queue.count());
    // other-watch, whose received number is 9, was set aside and queued again with its length of
    // 40.
    EXPECT_EQ(40u, queue.queuedTextLength());
}

TEST_F(MessageQueueTest, TimeoutNoticesFollowTheExpiredMessage) {
    Message message;
    message.target.assign("target#thread");
    message.sender.assign("me#ping");
    message.serial = 17;
    message.type.assign("Render");
    const SoString unnamed;

    message.responseRequest.assign("Result");
    EXPECT_FALSE(MessageQueue::timeoutNotice(message, "Timeout", unnamed));
    message.responseRequest.assign("Result Timeout");
    message.setHeader("TIMEOUT_DETECTOR", "SENDER");
    EXPECT_FALSE(MessageQueue::timeoutNotice(message, "Timeout", unnamed));
    EXPECT_TRUE(services_.notices.empty());

    message.setHeader("TIMEOUT_DETECTOR", "TARGET");
    // With the detector set to TARGET, a notice goes out; the default version keeps serial 17 and
    // gives the type Timeout, as the first recorded notice shows.
    EXPECT_TRUE(MessageQueue::timeoutNotice(message, "Timeout", unnamed));
    message.setVersion("1.0");
    EXPECT_TRUE(MessageQueue::timeoutNotice(message, "Timeout", unnamed));
    message.setVersion("");
    EXPECT_TRUE(MessageQueue::timeoutNotice(message, "Timeout", SoString("endpoint")));
    ASSERT_EQ(3u, services_.notices.size());
    EXPECT_EQ("me#ping|target#thread|Timeout|17", services_.notices[0]);
    // Versions 1.0 and empty keep the type Render and take the fresh serials 100 and 101 from the
    // services.
    EXPECT_EQ("me#ping|target#thread|Render|100", services_.notices[1]);
    EXPECT_EQ("me#ping|target#thread|Render|101", services_.notices[2]);
    ASSERT_EQ(1u, services_.forwards.size());
    // Only the call given a queue name forwards a copy.
    EXPECT_EQ("FWDMESSAGES|endpoint|timed out|Render|17", services_.forwards[0]);

    services_.mainEndpoint = false;
    // The result is that of the send through the main endpoint, which is made to fail here.
    EXPECT_FALSE(MessageQueue::timeoutNotice(message, "Timeout", unnamed));
}

TEST_F(MessageQueueTest, NoticesAreSentWithTheQueueUnlocked) {
    MessageQueue queue;
    bool queueWasFree = false;
    // Runs count on another thread while the notice is sent; if the queue were still locked, the
    // wait would end after ten seconds without a result.
    services_.onNotice = [&] {
        auto other = std::async(std::launch::async, [&] { return queue.count(); });
        queueWasFree = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    queue.enqueue(expired("gone", 1, "Timeout"));
    queue.expireAll();
    EXPECT_TRUE(queueWasFree);
    queueWasFree = false;
    queue.enqueue(expired("gone", 2, "Timeout"));
    EXPECT_EQ(nullptr, queue.takeNext(-1));
    EXPECT_TRUE(queueWasFree);
    // One notice comes from the expireAll sweep and one from the takeNext sweep.
    EXPECT_EQ(2u, services_.notices.size());
}

TEST_F(MessageQueueTest, ExpireAllWorksFromTheBack) {
    MessageQueue queue;
    queue.enqueue(expired("first", 1, "Timeout"));
    queue.enqueue(make("alive", 2));
    queue.enqueue(expired("last", 3, "Timeout"));
    queue.expireAll();
    EXPECT_EQ(1, queue.count());
    ASSERT_EQ(2u, services_.notices.size());
    // Notices come back to front because expireAll walks from the back.
    EXPECT_EQ("me#ping|last|Timeout|3", services_.notices[0]);
    EXPECT_EQ("me#ping|first|Timeout|1", services_.notices[1]);
}

TEST_F(MessageQueueTest, NamedQueuesReportTheirTraffic) {
    MessageQueue queue("kitro-7.0#main");
    queue.enqueue(make("a", 1));
    // Debug messages are reported neither when added nor when picked; the expired "c" is reported
    // as timed out when the third takeNext sweeps it.
    queue.enqueue(make("b", 2, "Debug"));
    queue.enqueue(expired("c", 3, "Timeout"));
    delete queue.takeNext(-1);
    delete queue.takeNext(-1);
    EXPECT_EQ(nullptr, queue.takeNext(-1));
    EXPECT_EQ((std::vector<std::string>{
                  "FWDMESSAGES|kitro-7.0#main|added|Quillo|1",
                  "FWDMESSAGES|kitro-7.0#main|added|Quillo|3",
                  "FWDMESSAGES|kitro-7.0#main|picked|Quillo|1",
                  "FWDMESSAGES|kitro-7.0#main|timed out|Quillo|3",
              }),
              services_.forwards);

    // An unnamed queue forwards nothing.
    MessageQueue unnamed;
    services_.forwards.clear();
    unnamed.enqueue(make("a", 1));
    delete unnamed.takeNext(-1);
    EXPECT_TRUE(services_.forwards.empty());
}

TEST_F(MessageQueueTest, ALimitedQueueDropsTheOldestOfATargetSilently) {
    MessageQueue queue("kitro-7.0#main", 2);
    for (int32_t serial = 1; serial <= 4; ++serial) {
        Message* message = make("a", serial);
        // Each message asks for a Timeout notice, yet those dropped by the limit get none.
        message->responseRequest.assign("Timeout");
        queue.enqueue(message);
    }
    queue.enqueue(make("b", 5));
    // Serials 1 and 2 were dropped when serials 3 and 4 pushed "a" past its limit of 2; "b" is
    // counted on its own.
    EXPECT_EQ(3, queue.count());
    EXPECT_EQ(2u, queue.droppedCount());
    for (int32_t serial : {3, 4, 5}) {
        std::unique_ptr<Message> next(queue.takeNext(-1));
        ASSERT_NE(nullptr, next);
        EXPECT_EQ(serial, next->serial);
    }
    EXPECT_TRUE(services_.notices.empty());
    for (const std::string& forward : services_.forwards) {
        EXPECT_EQ(std::string::npos, forward.find("timed out")) << forward;
    }
    // Taken messages no longer count against their target's limit.
    queue.enqueue(make("a", 6));
    // Two "a" messages fit the limit again, so the dropped count stays 2.
    queue.enqueue(make("a", 7));
    EXPECT_EQ(2u, queue.droppedCount());
}

// A message that expires without a notice to its sender ends as unheard as a dropped one: the
// drop listener hears of it, whichever sweep finds it. One whose sender is told does not reach it.
TEST_F(MessageQueueTest, TheDropListenerHearsOfMessagesThatExpireWithoutANotice) {
    std::vector<int32_t> heard;
    // The limit of 10 is never reached here, so every serial the listener hears comes from expiry.
    MessageQueue queue("kitro-7.0#main", 10,
                       [&heard](const Message& dropped) { heard.push_back(dropped.serial); });
    queue.enqueue(expired("a", 1, "Result"));
    queue.enqueue(expired("a", 2, "Result Timeout"));
    Message* selfTimed = expired("a", 3, "Result Timeout");
    selfTimed->setHeader("TIMEOUT_DETECTOR", "SENDER");
    queue.enqueue(selfTimed);
    queue.enqueue(expired("b", 4, "Result"));
    queue.enqueue(make("b", 5));

    std::unique_ptr<Message> next(queue.takeNext(-1));
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(5, next->serial);
    // Serial 1 asked for no Timeout, serial 3 detects its own time-outs and serial 4 asked only
    // for a result; serial 2 got the notice instead.
    EXPECT_EQ((std::vector<int32_t>{1, 3, 4}), heard);
    EXPECT_EQ((std::vector<std::string>{"me#ping|a|Timeout|2"}), services_.notices);

    heard.clear();
    queue.enqueue(expired("c", 6, ""));
    queue.enqueue(expired("c", 7, "Timeout"));
    queue.expireAll();
    // Serial 6 asks for nothing, so the listener hears of it; serial 7 is told.
    EXPECT_EQ((std::vector<int32_t>{6}), heard);
    EXPECT_EQ(0, queue.count());
    EXPECT_EQ(0u, queue.droppedCount()) << "only what the limit drops counts as dropped";
}

TEST_F(MessageQueueTest, DropTimeoutWatchRemovesOnlySelfAddressedWatches) {
    MessageQueue queue;
    const auto watch = [](int32_t serial) {
        Message* message = make("me#ping", serial, "Ignore");
        message->timeout = 60;
        message->responseRequest.assign("Timeout");
        return message;
    };
    queue.enqueue(watch(4));
    queue.enqueue(watch(5));
    // Same serial, but addressed to another target, so it is not a watch.
    Message* foreign = watch(4);
    foreign->target.assign("other");
    queue.enqueue(foreign);
    Message* asking = watch(4);
    // The request must be exactly Timeout, so this message is not a watch either.
    asking->responseRequest.assign("Timeout Result");
    queue.enqueue(asking);

    EXPECT_FALSE(queue.dropTimeoutWatch(-1));
    EXPECT_EQ(4, queue.count());
    // Only the first watch(4) qualifies, so one message goes; the serial-only form still reports
    // false.
    EXPECT_FALSE(queue.dropTimeoutWatch(4));
    EXPECT_EQ(3, queue.count());
    EXPECT_EQ(foreign, queue.findByTarget("other"));
}

TEST_F(MessageQueueTest, DescribeSeparatesLogMessages) {
    MessageQueue queue;
    queue.enqueue(make("a", 1));
    queue.enqueue(make("b", 2, "Log"));
    Message* withHeaders = make("c", 3);
    withHeaders->setHeader("First", "1");
    withHeaders->setHeader("Second", "2");
    queue.enqueue(withHeaders);
    SoString out;
    // out starts empty, so the non-Log messages a and c are described.
    EXPECT_EQ(2, queue.describe(out, "/x/in"));
    const std::string described(out.data());
    EXPECT_LT(described.find("/x/in/msg3/headers/Second;"),
              described.find("/x/in/msg3/headers/First;"))
        << "the headers in the queued message's order";
    EXPECT_EQ(0u, std::string(out.data()).rfind("/x/in/msg1;1;", 0));
    EXPECT_NE(std::string::npos, std::string(out.data()).find("/x/in/msg3;1;"));
    // A text starting with /log selects the Log message b alone.
    SoString log("/log;1;Log;;\n");
    EXPECT_EQ(1, queue.describe(log, "/log/x/in"));
    EXPECT_NE(std::string::npos, std::string(log.data()).find("/log/x/in/msg2;1;"));
}
