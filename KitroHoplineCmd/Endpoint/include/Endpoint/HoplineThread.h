// The process's pump thread: it serves the command endpoint (own specifier + "#thread"), answers
// echo requests from its status table or its command handlers, moves the messages of the
// context's endpoints and drops status entries whose life has ended, every 100 ms.
#pragma once

#include "Endpoint/MsgHandler.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/SoVector.h"
#include "VoObjects/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace VoObjects {

namespace Hopline {
class EndpointContext;
class Message;
class PutOffRequests;
} // namespace Hopline

class ThreadMsgHandler;

// The thread's lock guards the table, the statistics, the stream and the name. A pass holds it
// while it takes a received block, expires entries and calls the idle handler; it answers
// requests and pumps the context's endpoints without it, since both may wait for other
// applications. Nothing sent under the lock waits for room in a full mailslot. Lock order:
// thread, then stream, then queue or endpoint.
class HoplineThread : public Thread {
public:
    // One status-table entry: a key, its value, an optional command handler (owned) and an
    // expiry in seconds since 1970 (0 = never).
    class PingData : public SoHeap {
    public:
        PingData(const SoString& key, const SoString& value);
        ~PingData() override;

        SoString key;
        SoString value;
        ThreadMsgHandler* handler = nullptr;
        int64_t expiry = 0;
    };

    // Pause between passes, and between looks at a running set-up.
    static constexpr uint32_t kPassIntervalMs = 100;
    static constexpr uint32_t kSetupWaitMs = 10;

    // Created suspended, for the command endpoint of `ownSpecifier`, with the built-in entries
    // and handlers; the context starts it.
    HoplineThread(Hopline::EndpointContext* context, const char* ownSpecifier);
    ~HoplineThread() override;

    void run() override;
    // The wake slot stops the thread.
    bool wake() override;
    // Sets the stop flag, wakes the loop and joins it; true when the thread ended in time. The
    // caller must not hold the context's lock: a pass may be waiting for it.
    bool stop();

    // Status table. An empty value removes an entry; nothing is set once the thread stops.
    bool setStatus(const char* key, const char* value);
    // The entry's value, empty when none; "STATUS" reads "BUSY" instead of "IDLE" when the
    // host has not pumped for more than ten times its average gap.
    SoString getStatus(const char* key);
    // The entry expires `seconds` from now (0: never); false when there is no entry.
    bool setExpiry(const char* key, uint32_t seconds);
    // Installs `handler` (owned from now on) for `key`, creating the entry with the key as its
    // value when missing; the entry's previous handler is deleted.
    bool addHandler(const char* key, ThreadMsgHandler* handler);
    ThreadMsgHandler* handlerFor(const char* key);
    int32_t findEntry(const char* key);
    void expireEntries();
    bool isIdle();

    // The name of the open stream; empty when there is none.
    SoString threadName();
    Hopline::EndpointContext* context() const { return context_; }

    // Asks `target` for `command` through the shared stream, waiting at most `timeoutSeconds`;
    // "NOINTERAPPSTREAM" without an open shared stream. A request this thread makes of its own
    // endpoint is answered here, without sending.
    SoString sendCommand(const char* target, const char* command, int64_t timeoutSeconds,
                         const SoString* body);
    // Asks the questions together (Hopline::gatherEchoes), with their targets normalised;
    // "NOINTERAPPSTREAM" answers all without an open shared stream. Asked on this thread, the
    // questions to its own endpoint are answered here, and the thread goes on answering other
    // requests while it waits for the rest; while it answers a round of put-off requests, a
    // question asked before in the round is answered as it was then.
    void askTogether(std::vector<Hopline::CommandQuestion>& questions);
    // Answers `message` with `text` from the command endpoint; true when written.
    bool sendReply(const Hopline::Message& message, const SoString& text);

    // Appends the thread's diagnostics records under `path` + "/thread": its endpoint name,
    // the pump statistics and the status table.
    void diagnostics(SoString& out, const char* path);

    // One pass of the loop: says the total of the dropped put-off requests once their drops have
    // stopped, answers the received requests, pumps the context's endpoints, then, under the
    // thread's lock, drops expired entries and calls the idle handler.
    void pumpOnce();

private:
    // What the command handlers answer to a request from this process itself.
    SoString answerOwnRequest(const SoString& sender, const char* command, const SoString* body);
    // False when the host has not pumped for more than ten times its average gap.
    bool pumpGapIsUsual(double now);
    void serveCommands();
    // Takes the next received block of requests, under the thread's lock; false when none.
    bool takeRequests(SoString& text);
    // Answers the requests of `text`. Requests that make the thread ask other applications
    // ("DIAGNOSTICS", "INFO") are put off, to be answered together in the next round.
    void serveRequests(const SoString& text);
    // Answers every request put off so far from one gathering of other applications' answers,
    // identical requests with one answer; requests put off meanwhile wait for the next pass's
    // round.
    void answerPutOff();
    void serveRequest(Hopline::Message& message);
    // The reply text of the command handlers to `message` (whose body they may replace); empty
    // when there is none to send.
    SoString commandAnswer(Hopline::Message& message);
    // Gives `question` the answer an identical question got earlier in the round; false when
    // there was none.
    bool answerFromRound(Hopline::CommandQuestion& question) const;
    void pumpEndpoints();
    // Replaces the entry's value, removes the entry (empty value) or appends a new one; the
    // pump statistics stay as they are.
    void putEntry(const SoString& key, const SoString& value);
    void deleteEntry(int32_t index);
    // Deletes a handler taken out of the table; while requests are being answered, which runs
    // handlers without the thread's lock, it is kept until they are done.
    void releaseHandler(ThreadMsgHandler* handler);
    void freeRetiredHandlers();

    std::atomic<bool> stopFlag_{false};
    SoString name_;
    Hopline::EndpointContext* context_;
    Hopline::InterAppStream* stream_ = nullptr;
    SoVector<PingData> table_;
    double averagePumpInterval_ = 0;
    double lastStatusChange_ = 0;
    bool serving_ = false;
    std::vector<ThreadMsgHandler*> retired_;
    // Only the thread itself touches these three.
    std::unique_ptr<Hopline::PutOffRequests> putOff_;
    // The questions asked, with their answers, in the round of put-off requests being answered.
    std::vector<Hopline::CommandQuestion> roundAnswers_;
    bool answeringRound_ = false;
};

// The pump thread of the current context, or null.
HoplineThread* currentThread();

} // namespace VoObjects
