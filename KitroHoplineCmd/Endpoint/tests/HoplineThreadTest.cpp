/*
 * Tests of HoplineThread: its status table of keyed values with optional expiry, the diagnostics
 * records that describe that table, the pump statistics behind the STATUS value, the MAIN command
 * handler, and a running pump thread that answers requests and bounds floods of them. Some tests
 * call methods directly on a thread that never runs. Others start one through
 * FakeContext::startThread and must call stop() before the context goes away. The helpers build
 * ping requests, call the MAIN handler directly, and poll for results that come from other
 * threads. Tests that need the shared ping stream open it with openPingStream and close it with
 * closeSharedStream.
 */
#include "Endpoint/HoplineThread.h"

#include "EndpointTestSupport.h"

#include "Endpoint/DropCount.h"
#include "Endpoint/ThreadHandlers.h"
#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineSystem.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace endpointtest {
namespace {

using VoObjects::ThreadMsgHandler;
using namespace VoObjects::Hopline;

class HoplineThreadTest : public EndpointTest {};

// getline splits at '\n' only, so a trailing newline adds no empty last line and a '\r' stays in
// its line. Each diagnostics record takes one line, so an index here is a record number.
std::vector<std::string> linesOf(const SoString& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text.data());
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Polls every 10 ms. The call after the loop gives one last check at the deadline, so a condition
// that comes true during the final sleep still passes. With the default of 5000 ms, done() runs at
// most 501 times.
bool waitFor(const std::function<bool()>& done, int milliseconds = 5000) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// An echo request as another process sends it.
std::unique_ptr<Message> pingWith(const char* header, const char* value) {
    // The header's value is the command word a handler receives, e.g. "FWDMESSAGES=peer-1.0" or
    // "LAUNCHED".
    auto message = std::make_unique<Message>();
    message->type.assign("ping");
    message->sender.assign("other-2.0#ping");
    message->setHeader(header, value);
    return message;
}

// Calls the MAIN handler on the caller's own thread, with no stream involved. The reply stays
// empty when the handler writes nothing.
SoString ask(HoplineThread& thread, Message& message) {
    SoString reply;
    EXPECT_EQ(0, thread.handlerFor("MAIN")->handle(kRequestMessage, message, &reply));
    return reply;
}

class CountingIdleHandler : public ThreadMsgHandler {
public:
    CountingIdleHandler(EndpointContext* context, std::atomic<int>* calls)
        : ThreadMsgHandler(context), calls_(calls) {}
    int32_t handle(int32_t kind, Message& message, SoString* reply) override {
        // Only a call shaped like the idle callback counts: idle kind, type "Idle" and no reply
        // buffer. Any other call is ignored but still returns 0.
        if (kind == kIdleMessage && message.type == "Idle" && reply == nullptr) {
            ++*calls_;
        }
        return 0;
    }

private:
    // Not owned. It points at the test's counter, which must outlive every call the pump thread
    // makes.
    std::atomic<int>* calls_;
};

// Counts the requests it answers, and answers each with its own command word.
class CountingCommandHandler : public ThreadMsgHandler {
public:
    CountingCommandHandler(EndpointContext* context, std::atomic<int>* calls)
        : ThreadMsgHandler(context), calls_(calls) {}
    int32_t handle(int32_t, Message& message, SoString* reply) override {
        // Counts every call, whatever its kind, so a request that should have been dropped would
        // show as an extra count.
        ++*calls_;
        if (reply != nullptr) {
            *reply = message.header("ECHO_REQUEST");
        }
        return 0;
    }

private:
    std::atomic<int>* calls_;
};

// Answers its command on the pump thread by asking its own process for "STATUS", then takes
// itself out of the table before it gives its answer.
class SelfAskingHandler : public ThreadMsgHandler {
public:
    SelfAskingHandler(EndpointContext* context, std::string* status)
        : ThreadMsgHandler(context), status_(status) {}
    int32_t handle(int32_t, Message&, SoString* reply) override {
        // Runs on the pump thread, so the sendCommand to its own name below must be answered
        // there; the test expects "IDLE".
        HoplineThread* thread = context()->thread();
        *status_ = thread->sendCommand("kitro-7.0", "STATUS", 5, nullptr).data();
        // An empty value removes the entry, and with it this handler, while the handler is still
        // running.
        thread->setStatus("ASKSELF", "");
        *reply = type();
        return 0;
    }

private:
    std::string* status_;
};

TEST_F(HoplineThreadTest, StatusTableEntriesAndTheirLifetimes) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    // A new thread already has entries. ECHO_REQUEST reads ECHO_RESPONSE and STATUS reads IDLE,
    // and neither has a handler.
    EXPECT_STREQ("ECHO_RESPONSE", thread.getStatus("ECHO_REQUEST").data());
    EXPECT_STREQ("IDLE", thread.getStatus("STATUS").data());
    // Each built-in command entry's value is its own key, and each has a handler installed.
    for (const char* key : {"MAIN", "LAUNCHED", "DIAGNOSTICS", "INFO"}) {
        EXPECT_STREQ(key, thread.getStatus(key).data());
        EXPECT_NE(nullptr, thread.handlerFor(key)) << key;
    }
    EXPECT_EQ(nullptr, thread.handlerFor("STATUS"));
    // threadName comes from the stream, which only a running thread opens.
    EXPECT_STREQ("", thread.threadName().data()) << "no stream before the thread runs";

    // An empty value for an absent key succeeds but creates no entry; an empty value for a present
    // key deletes it.
    EXPECT_TRUE(thread.setStatus("NEW", ""));
    EXPECT_EQ(-1, thread.findEntry("NEW"));
    EXPECT_TRUE(thread.setStatus("NEW", "value"));
    EXPECT_STREQ("value", thread.getStatus("NEW").data());
    EXPECT_TRUE(thread.setStatus("NEW", ""));
    EXPECT_EQ(-1, thread.findEntry("NEW"));
    // An empty key is refused, and so is an expiry for a key that has no entry.
    EXPECT_FALSE(thread.setStatus("", "value"));
    EXPECT_FALSE(thread.setExpiry("NEW", 5));

    ASSERT_TRUE(thread.setStatus("SHORT", "soon gone"));
    ASSERT_TRUE(thread.setStatus("FOREVER", "kept"));
    EXPECT_TRUE(thread.setExpiry("SHORT", 1));
    // An expiry of 0 means the entry never lapses, so FOREVER survives the expireEntries calls
    // below.
    EXPECT_TRUE(thread.setExpiry("FOREVER", 0));
    // The thread is not running, so nothing else calls expireEntries; the test calls it on each
    // poll until the one-second expiry has passed.
    EXPECT_TRUE(waitFor([&] {
        thread.expireEntries();
        return thread.findEntry("SHORT") < 0;
    }));
    EXPECT_STREQ("kept", thread.getStatus("FOREVER").data());
}

TEST_F(HoplineThreadTest, DiagnosticsRecordsDescribeTheStatusTable) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    ASSERT_TRUE(thread.setStatus("LAUNCHPARAMS:x", "-a"));
    const int64_t setAt = nowSeconds();
    ASSERT_TRUE(thread.setExpiry("LAUNCHPARAMS:x", 300));
    SoString out;
    thread.diagnostics(out, "/kitro-7.0");
    const std::vector<std::string> lines = linesOf(out);
    // 25 lines are four thread records plus three lines for each of the 7 entries: the 6 built-in
    // ones and LAUNCHPARAMS:x. That gives 4 + 7 × 3 = 25. Each record reads path;flag;label;value;
    // and the entries keep their order of creation.
    ASSERT_EQ(25u, lines.size()) << out.data();

    const std::string root = "/kitro-7.0/thread";
    EXPECT_EQ(root + ";1;Thread;;", lines[0]) << "no stream before the thread runs";
    EXPECT_EQ(root + "/avgpump;0;Avg. pump interval;0ms;", lines[1]);
    // Only the prefix is checked, because the last-pump value depends on the clock.
    EXPECT_EQ(0u, lines[2].find(root + "/lastpump;0;Last pump;"));
    EXPECT_EQ(root + "/ping;1;Ping;7;", lines[3]);
    const std::string ping = root + "/ping/";
    const std::vector<std::string> firstEntries = {
        ping + "ECHO_REQUEST;1;ECHO_REQUEST;ECHO_RESPONSE;",
        ping + "ECHO_REQUEST/timeout;0;Timeout;undefined;",
        ping + "ECHO_REQUEST/msghandler;0;Handler;undefined;",
        ping + "STATUS;1;STATUS;IDLE;",
        ping + "STATUS/timeout;0;Timeout;undefined;",
        ping + "STATUS/msghandler;0;Handler;undefined;",
        ping + "MAIN;1;MAIN;MAIN;",
        ping + "MAIN/timeout;0;Timeout;undefined;",
        ping + "MAIN/msghandler;0;Handler;installed;",
    };
    EXPECT_EQ(firstEntries, std::vector<std::string>(lines.begin() + 4, lines.begin() + 13));
    EXPECT_EQ(ping + "LAUNCHPARAMS:x;1;LAUNCHPARAMS:x;-a;", lines[22]);
    // "in 300secs" is worked out from the current second, so the line is only compared when the
    // clock has not moved on since the expiry was set.
    if (nowSeconds() == setAt) {
        EXPECT_EQ(ping + "LAUNCHPARAMS:x/timeout;0;Timeout;in 300secs at " +
                      timeStamp(setAt + 300).data() + ";;",
                  lines[23]);
    }
    EXPECT_EQ(ping + "LAUNCHPARAMS:x/msghandler;0;Handler;undefined;", lines[24]);
}

TEST_F(HoplineThreadTest, DiagnosticsValuesKeepToTheirRecordLine) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    // The value holds a line break followed by a well-formed record, as if trying to add a line of
    // its own.
    ASSERT_TRUE(thread.setStatus("LAUNCHPARAMS", "-open a\n/kitro-7.0/forged;0;Forged;x;\r\n"));
    SoString out;
    thread.diagnostics(out, "/kitro-7.0");
    const std::string records = out.data();
    // '\n' and '\r' come out as spaces, so "x;\r\n" ends as "x;  " followed by the record's
    // closing ';'.
    EXPECT_NE(std::string::npos,
              records.find("\n/kitro-7.0/thread/ping/LAUNCHPARAMS;1;LAUNCHPARAMS;-open a "
                           "/kitro-7.0/forged;0;Forged;x;  ;\n"))
        << records;
    // No line may begin with the embedded record's path.
    EXPECT_EQ(std::string::npos, records.find("\n/kitro-7.0/forged;")) << records;
}

TEST_F(HoplineThreadTest, OverdueEntryShowsItsSecondsLeftAsTheLow32Bits) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    ASSERT_TRUE(thread.setStatus("OVERDUE", "x"));
    // Once the second has passed, the seconds left are -1, shown through their low 32 bits as 2^32
    // − 1.
    ASSERT_TRUE(thread.setExpiry("OVERDUE", 1));
    // The thread does not run, so nothing drops the entry once its second has passed.
    EXPECT_TRUE(waitFor([&] {
        SoString out;
        thread.diagnostics(out, "");
        return std::string(out.data()).find("/OVERDUE/timeout;0;Timeout;in 4294967295secs at ") !=
               std::string::npos;
    }));
}

TEST_F(HoplineThreadTest, PumpStatisticsStartAtZero) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SoString before;
    thread.diagnostics(before, "");
    // No pump yet, so the last-pump age reads 0ms even after 30 ms have gone by.
    EXPECT_EQ("/thread/lastpump;0;Last pump;0ms ago;", linesOf(before)[2]);
    // The first pump has no earlier one to measure its gap from.
    thread.setStatus("STATUS", "PUMPING");
    SoString after;
    thread.diagnostics(after, "");
    // The setStatus call just above, setting STATUS to PUMPING, counts as a pump, as it does in
    // the next test.
    EXPECT_EQ("/thread/avgpump;0;Avg. pump interval;0ms;", linesOf(after)[1]);
}

TEST_F(HoplineThreadTest, StatusReadsBusyWhenTheHostStopsPumping) {
    FakeContext context("kitro-7.0");
    HoplineThread thread(&context, "kitro-7.0");
    // Gaps of 10 ms or less give no statistics: never busy.
    thread.setStatus("STATUS", "PUMPING");
    // Both gaps are well under 10 ms, so the 60 ms pause has no average to be measured against.
    thread.setStatus("STATUS", "PUMPING");
    thread.setStatus("STATUS", "IDLE");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_STREQ("IDLE", thread.getStatus("STATUS").data());
    EXPECT_TRUE(thread.isIdle());

    // Two pumps 20 ms apart make the average; a pause of over ten times that is busy.
    thread.setStatus("STATUS", "PUMPING");
    // A 20 ms gap between two pumps gives a 20 ms average. The IDLE that follows turns into BUSY
    // once more than ten times that, over 200 ms, passes without a pump.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    thread.setStatus("STATUS", "PUMPING");
    thread.setStatus("STATUS", "IDLE");
    // The change to BUSY happens while no one calls setStatus, so the test polls for it.
    EXPECT_TRUE(waitFor([&] { return thread.getStatus("STATUS") == "BUSY"; }));
    EXPECT_FALSE(thread.isIdle());
    // The next pump overwrites BUSY with PUMPING at once.
    thread.setStatus("STATUS", "PUMPING");
    EXPECT_STREQ("PUMPING", thread.getStatus("STATUS").data());
}

TEST_F(HoplineThreadTest, MainHandlerRegistersForwardingAndPassesCommandsOn) {
    FakeContext context("kitro-7.0");
    Endpoint* main = context.addEndpoint("main");
    HoplineThread thread(&context, "kitro-7.0");

    auto registration = pingWith("ECHO_REQUEST", "FWDMESSAGES=peer-1.0");
    // Registering forwarding answers with the peer's name, installs a FWDMESSAGES handler on the
    // main endpoint and mirrors the peer in the status table.
    EXPECT_STREQ("peer-1.0", ask(thread, *registration).data());
    EXPECT_NE(nullptr, main->findHandler("FWDMESSAGES", -1));
    EXPECT_STREQ("peer-1.0", thread.getStatus("FWDMESSAGES").data());
    auto removal = pingWith("ECHO_REQUEST", "FWDMESSAGES=");
    // An empty peer name removes the handler and the entry, and the answer is empty.
    EXPECT_STREQ("", ask(thread, *removal).data());
    EXPECT_EQ(nullptr, main->findHandler("FWDMESSAGES", -1));
    EXPECT_EQ(-1, thread.findEntry("FWDMESSAGES"));

    // Only echo requests are answered.
    auto notPing = pingWith("ECHO_REQUEST", "STATUS");
    // The same command with a type other than "ping" gets no answer.
    notPing->type.assign("Quillo");
    EXPECT_STREQ("", ask(thread, *notPing).data());

    // A plain command handler answers with its type word and hands the request to the main
    // endpoint.
    ASSERT_TRUE(thread.addHandler("CUSTOM", new ThreadMsgHandler(&context)));
    auto custom = pingWith("ECHO_REQUEST", "CUSTOM");
    // The answer is whatever the base ThreadMsgHandler gives; the request also goes on to the main
    // endpoint's incoming queue.
    EXPECT_STREQ("Quillo", ask(thread, *custom).data());
    ASSERT_EQ(1, main->incoming().count());
    std::unique_ptr<Message> passed(main->incoming().takeNext(-1));
    // The passed-on request is retargeted to the main endpoint and loses its ECHO_REQUEST header.
    EXPECT_STREQ("kitro-7.0#main", passed->target.data());
    EXPECT_STREQ("", passed->header("ECHO_REQUEST").data());
}

// Another process may set and clear forwarding over and over while the host's own messages are
// reported to the listener: a listener replaced or dropped meanwhile lives on until the report
// that runs it has returned.
TEST_F(HoplineThreadTest, ForwardingSetAndClearedWhileTheHostReportsFreesNoRunningListener) {
    FakeContext context("kitro-7.0");
    Endpoint* main = context.addEndpoint("main");
    // This is cleared only after the churn thread has joined and before the context is destroyed.
    setCurrentEndpointContext(&context);
    HoplineThread thread(&context, "kitro-7.0");

    std::atomic<bool> stop{false};
    std::atomic<int> switches{0};
    // Flips forwarding on and off through the MAIN handler, on its own thread, for as long as the
    // main loop runs.
    std::thread churn([&] {
        auto registration = pingWith("ECHO_REQUEST", "FWDMESSAGES=peer-1.0");
        auto removal = pingWith("ECHO_REQUEST", "FWDMESSAGES=");
        while (!stop.load()) {
            ask(thread, *registration);
            ask(thread, *removal);
            ++switches;
        }
    });
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        Message message;
        message.sender.assign("kitro-7.0#main");
        message.target.assign("kitro-7.0#main");
        message.type.assign("Render");
        message.body.assign("job");
        // The message goes from main to itself, so every pump both sends it out and reads it back
        // while forwarding may be switching.
        sent += main->send(message, false, 0, nullptr) ? 1 : 0;
        context.pump(kPumpIncoming | kPumpOutgoing);
    }
    stop.store(true);
    churn.join();
    setCurrentEndpointContext(nullptr);
    // The check is that both loops made progress without a crash.
    EXPECT_GT(sent, 0);
    EXPECT_GT(switches.load(), 0);
}

TEST_F(HoplineThreadTest, LaunchedDropsTheKeptLaunchParameters) {
    FakeContext context("kitro-7.0");
    ASSERT_TRUE(context.startThread());
    HoplineThread& thread = *context.thread();
    ASSERT_TRUE(thread.setStatus("LAUNCHPARAMS:dravik-8.0", "-specifier dravik-8.0"));
    auto launched = pingWith("ECHO_REQUEST", "LAUNCHED");
    // The sender's instance suffix "_2" is not part of the key: the LAUNCHED answer drops
    // "LAUNCHPARAMS:dravik-8.0".
    launched->sender.assign("dravik_2-8.0#ping");
    EXPECT_STREQ("LAUNCHED", ask(thread, *launched).data());
    EXPECT_EQ(-1, thread.findEntry("LAUNCHPARAMS:dravik-8.0"));
}

TEST_F(HoplineThreadTest, RunningThreadServesEndpointsAndCallsTheIdleHandler) {
    FakeContext context("kitro-7.0");
    Endpoint* main = context.addEndpoint("main");
    std::atomic<int> idleCalls{0};
    ASSERT_TRUE(context.startThread());
    HoplineThread& thread = *context.thread();
    EXPECT_STREQ("kitro-7.0#thread", thread.threadName().data());
    ASSERT_TRUE(thread.addHandler("Idle", new CountingIdleHandler(&context, &idleCalls)));

    // A second instance of the application gets the command endpoint with instance 1.
    FakeContext second("kitro-7.0");
    ASSERT_TRUE(second.startThread());
    // The first instance already holds "kitro-7.0#thread", so the second context's thread gets the
    // name with instance 1.
    EXPECT_STREQ("kitro_1-7.0#thread", second.thread()->threadName().data());

    Message message;
    message.sender.assign("other-2.0#main");
    message.target = main->name();
    message.type.assign("Render");
    message.body.assign("job");
    SoString text;
    ASSERT_TRUE(message.toText(text));
    // Sent over main's own stream to main's name, so only the pump thread reading that stream can
    // put it in the queue.
    ASSERT_TRUE(main->stream()->send(main->name(), text));
    // The pump thread reads it into the incoming queue; handling it is the host's business.
    EXPECT_TRUE(waitFor([&] { return main->incoming().count() == 1; }));
    EXPECT_TRUE(waitFor([&] { return idleCalls > 0; }));

    EXPECT_TRUE(thread.stop());
    // After stop, the status table refuses writes.
    EXPECT_FALSE(thread.setStatus("AFTER", "stop"));
}

TEST_F(HoplineThreadTest, RequestNamingTheCommandEndpointAsItsSenderIsDropped) {
    FakeContext context("kitro-7.0");
    ASSERT_TRUE(context.startThread());
    HoplineThread& thread = *context.thread();
    std::atomic<int> calls{0};
    ASSERT_TRUE(thread.addHandler("COUNTED", new CountingCommandHandler(&context, &calls)));
    const std::unique_ptr<InterAppStream> other(createStream("other-2.0#ping"));
    ASSERT_NE(nullptr, other);

    // Answered, the forged request's answer would come back as the next request, and so on.
    for (const SoString& sender : {thread.threadName(), other->name()}) {
        auto request = pingWith("ECHO_REQUEST", "COUNTED");
        request->sender = sender;
        request->target = thread.threadName();
        SoString text;
        ASSERT_TRUE(request->toText(text));
        ASSERT_TRUE(other->send(request->target, text));
    }
    ASSERT_TRUE(waitFor([&] { return other->hasData(); }));
    // Gives the thread five more passes in which it could wrongly handle the forged request.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * HoplineThread::kPassIntervalMs));
    EXPECT_EQ(1, calls.load());
    EXPECT_TRUE(thread.stop());
}

TEST_F(HoplineThreadTest, RequestIsAnsweredOnThePumpThreadWithoutSendingToItself) {
    openPingStream("other-2.0");
    FakeContext context("kitro-7.0");
    Endpoint* main = context.addEndpoint("main");
    ASSERT_TRUE(context.startThread());
    HoplineThread& thread = *context.thread();
    std::string status;
    ASSERT_TRUE(thread.addHandler("ASKSELF", new SelfAskingHandler(&context, &status)));

    auto request = pingWith("ECHO_REQUEST", "ASKSELF");
    request->sender = main->name();
    request->target = thread.threadName();
    SoString text;
    ASSERT_TRUE(request->toText(text));
    ASSERT_TRUE(main->stream()->send(request->target, text));
    // The handler outlives its own removal until its request is answered.
    EXPECT_TRUE(waitFor([&] { return thread.findEntry("ASKSELF") < 0; }));
    // The question the handler asked its own process was answered from the table, with STATUS
    // still IDLE.
    EXPECT_EQ("IDLE", status);
    EXPECT_TRUE(thread.stop());
    closeSharedStream();
}

// Answers "DIAGNOSTICS" as the built-in handler does, by asking another application for its
// status; counts the requests it answers.
class GatheringHandler : public ThreadMsgHandler {
public:
    GatheringHandler(EndpointContext* context, std::atomic<int>* calls)
        : ThreadMsgHandler(context), calls_(calls) {}
    int32_t handle(int32_t, Message&, SoString* reply) override {
        ++*calls_;
        // One question to the slow application for STATUS, with a time-out of 5 seconds; its
        // answer becomes this handler's reply.
        std::vector<CommandQuestion> questions = {
            {SoString("slow-1.0#thread"), SoString("STATUS"), 5, {}, {}}};
        context()->thread()->askTogether(questions);
        *reply = questions[0].answer;
        return 0;
    }

private:
    std::atomic<int>* calls_;
};

// An application that takes its time: each request it reads is answered "IDLE" after 300 ms.
class SlowApplication {
public:
    // stream_, done_ and requests_ are declared before serving_, so all three exist before serve()
    // starts running.
    SlowApplication() : stream_(createStream("slow-1.0#thread")), serving_([this] { serve(); }) {}
    ~SlowApplication() {
        done_ = true;
        serving_.join();
    }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!done_) {
            // A wait of at most 10 ms each round keeps done_ checked often, so the destructor's
            // join returns soon.
            if (!stream_->waitForData(std::chrono::milliseconds(10)) || !stream_->receive()) {
                continue;
            }
            Message request;
            request.parse(stream_->takeReceived().data());
            ++requests_;
            // While this sleeps, requests pile up at the asker, which is what the flood test
            // needs.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Message reply;
            reply.sender = stream_->name();
            reply.target = request.sender;
            reply.type.assign("ping");
            reply.setHeader("ECHO_REQUEST", "IDLE");
            SoString text;
            reply.toText(text);
            stream_->send(reply.target, text);
        }
    }

    std::unique_ptr<InterAppStream> stream_;
    std::atomic<bool> done_{false};
    std::atomic<int> requests_{0};
    std::thread serving_;
};

// `count` requests for `command` from `sender` to `target`, as one block; with `distinct`, each
// with a body of its own, `padding` bytes longer than its name.
SoString requestBlock(const char* command, const SoString& sender, const SoString& target,
                      int count, bool distinct = false, size_t padding = 0) {
    SoString block;
    // All the messages are joined into one text, so a single send delivers the whole block at
    // once.
    for (int i = 0; i < count; ++i) {
        auto request = pingWith("ECHO_REQUEST", command);
        request->sender = sender;
        request->target = target;
        // Distinct bodies keep the requests unequal, so they cannot share one answer.
        if (distinct) {
            request->body.assign(
                ("section" + std::to_string(i) + std::string(padding, 'p')).c_str());
        }
        SoString one;
        EXPECT_TRUE(request->toText(one));
        block.append(one);
    }
    return block;
}

TEST_F(HoplineThreadTest, AFloodOfDiagnosticsRequestsIsBoundedAndAnsweredFromOneGathering) {
    openPingStream("kitro-7.0");
    SlowApplication slow;
    FakeContext context("kitro-7.0");
    ASSERT_TRUE(context.startThread());
    HoplineThread& thread = *context.thread();
    const SoString endpoint = thread.threadName();
    std::atomic<int> diagnostics{0};
    std::atomic<int> info{0};
    ASSERT_TRUE(thread.addHandler("DIAGNOSTICS", new GatheringHandler(&context, &diagnostics)));
    ASSERT_TRUE(thread.addHandler("INFO", new GatheringHandler(&context, &info)));
    const std::unique_ptr<InterAppStream> asker(createStream("asker-1.0#ping"));
    const std::unique_ptr<InterAppStream> flooder(createStream("flood-1.0#ping"));
    const std::unique_ptr<InterAppStream> other(createStream("other-2.0#ping"));
    const auto floodDuringAGathering = [&](const char* command, bool distinct, int count = 500,
                                           size_t padding = 0) {
        // Each call costs exactly two gatherings: the asker's request starts one, and the flood,
        // which arrives during its 300 ms, is served by the second.
        const int gatherings = slow.requests();
        ASSERT_TRUE(asker->send(endpoint, requestBlock("DIAGNOSTICS", asker->name(), endpoint, 1)));
        ASSERT_TRUE(waitFor([&] { return slow.requests() == gatherings + 1; }));
        ASSERT_TRUE(flooder->send(
            endpoint, requestBlock(command, flooder->name(), endpoint, count, distinct, padding)));
        ASSERT_TRUE(waitFor([&] { return slow.requests() == gatherings + 2; }));
        // Six passes leave time for every request that was kept to be answered.
        std::this_thread::sleep_for(std::chrono::milliseconds(6 * HoplineThread::kPassIntervalMs));
    };

    // 500 different requests arrive while a gathering waits: 64 are kept, each answered, and
    // all of them from the next gathering.
    floodDuringAGathering("INFO", true);
    // Of 500 requests only 64 are kept. Each is handled by the INFO handler, yet the slow
    // application was asked only twice in all.
    EXPECT_EQ(64, info.load());
    EXPECT_EQ(1, diagnostics.load());
    EXPECT_EQ(2, slow.requests());
    // 500 equal ones: one answer serves all that were kept.
    floodDuringAGathering("DIAGNOSTICS", false);
    // The asker's two DIAGNOSTICS requests plus a single call for all the equal flood requests
    // that were kept: 1 + 1 + 1.
    EXPECT_EQ(1 + 1 + 1, diagnostics.load());
    EXPECT_EQ(4, slow.requests());
    // 32 long ones, 64 KiB each: no more are kept than a mebibyte of text holds.
    floodDuringAGathering("INFO", true, 32, 64 * 1024);
    // 1 MiB ÷ 64 KiB is 16, so this round adds at least one and at most 16 INFO calls.
    EXPECT_GE(64 + 16, info.load());
    EXPECT_LT(64, info.load());
    EXPECT_EQ(1 + 1 + 1 + 1, diagnostics.load());
    EXPECT_EQ(6, slow.requests());

    // Another application asks after the flood and is answered within its time.
    ASSERT_TRUE(other->send(endpoint, requestBlock("DIAGNOSTICS", other->name(), endpoint, 1)));
    // After the flood this answer must still arrive within its time-out; it is the 7th gathering.
    ASSERT_TRUE(other->waitForData(std::chrono::seconds(5)));
    ASSERT_TRUE(other->receive());
    Message reply;
    reply.parse(other->takeReceived().data());
    EXPECT_EQ("IDLE", std::string(reply.header("ECHO_REQUEST").data()));
    EXPECT_EQ(7, slow.requests());
    EXPECT_TRUE(thread.stop());
    closeSharedStream();
}

// A flood of requests for diagnostics, one block a pass, each with more requests than are kept:
// the drops are said at most once a window, and the last line, which comes once the drops stop
// although nothing arrives any more, or when the thread stops, gives the whole count.
TEST_F(HoplineThreadTest, TheLastLineOfDroppedDiagnosticsRequestsGivesTheWholeCount) {
    const struct {
        std::chrono::milliseconds window;
        // When this is false, the test waits for the closing line while the thread keeps running.
        bool threadStops; // else it runs on
    } cases[] = {
        {std::chrono::milliseconds(200), false},
        // A window longer than any test: only the stop says the rest.
        {std::chrono::hours(1), true},
    };
    // Each block gives 100 − 64 = 36 drops, so n blocks give 36n in all.
    constexpr int kBlock = 100; // 64 are kept and answered, the oldest 36 dropped
    for (const auto& test : cases) {
        // The window is set afresh for each case, before that case's thread starts.
        DropCount::setWindow(test.window);
        // Captures standard error for this case only, into a file in the test's folder.
        const StandardErrorCapture errors(folder() + "/stderr");
        FakeContext context("kitro-7.0");
        ASSERT_TRUE(context.startThread());
        HoplineThread& thread = *context.thread();
        const SoString endpoint = thread.threadName();
        const std::unique_ptr<InterAppStream> flooder(createStream("flood-1.0#ping"));
        // Only the newest request of a block names a sender that reads: its one answer tells
        // that the block has been read whole.
        SoString block =
            requestBlock("DIAGNOSTICS", SoString("gone-1.0#ping"), endpoint, kBlock - 1);
        // The 99 requests before it name a sender nobody reads; only this last request's answer
        // comes back.
        block.append(requestBlock("DIAGNOSTICS", flooder->name(), endpoint, 1));
        int blocks = 0;
        const auto start = std::chrono::steady_clock::now();
        // At least two blocks are sent. When the thread keeps running, sending goes on for two
        // windows so that some drops fall in a later window.
        while (blocks < 2 ||
               (!test.threadStops && std::chrono::steady_clock::now() - start < 2 * test.window)) {
            ASSERT_TRUE(flooder->send(endpoint, block));
            ASSERT_TRUE(flooder->waitForData(std::chrono::seconds(5)));
            ASSERT_TRUE(flooder->receive());
            // Consumes the answer so the next pass waits for a new one.
            flooder->takeReceived();
            ++blocks;
        }
        const std::string line = "Messaging: requests for diagnostics dropped, " +
                                 std::to_string(blocks * (kBlock - 64)) +
                                 " in all; at most 64 wait at a time.";
        const std::string said = "requests for diagnostics dropped";
        if (test.threadStops) {
            // With the one-hour window only the first drop is reported before the stop.
            EXPECT_EQ(1u, errors.linesWith(said).size()) << "within one window";
            EXPECT_TRUE(thread.stop());
        } else {
            // The closing line must come once the drops stop, even though nothing more arrives;
            // e.g. 5 blocks give "180 in all".
            EXPECT_TRUE(waitFor([&] { return !errors.linesWith(line).empty(); }, 10000));
        }
        const std::vector<std::string> lines = errors.linesWith(said);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(line, lines.back());
        // The first drop is reported at once, with a count of 1.
        EXPECT_EQ(
            "Messaging: requests for diagnostics dropped, 1 in all; at most 64 wait at a time.",
            lines.front());
    }
}

} // namespace
} // namespace endpointtest
