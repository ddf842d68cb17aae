// A target's command endpoint served by a thread of the test the way a pump thread serves its
// own, with ways to go wrong that a test switches on and off.
#pragma once

#include "Transport/InterAppStream.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace endpointtest {

// Reads its mailbox in arrival order and answers every request with one reply to the request's
// sender: named by the endpoint, sent once without waiting for room (lost when the sender's
// mailbox is full), carrying the request's body. "DIAGNOSTICS" and "INFO" are put off and
// answered a little later, in their own order, with "SEE BODY" and "records of " + the request's
// body as body. The answers: "ECHO_RESPONSE" to "ECHO_REQUEST"; the value of a forward word
// ("FWDERRORS=u1" gets "u1"); none to "MUTE", an empty forward word or any other "key=value";
// "re:" + the command to anything else, so that every question has an answer of its own.
class ScriptedTarget {
public:
    enum class Mode {
        Answer,
        // Reads nothing, as a stopped process: requests wait in its mailbox.
        Stopped,
        // Reads every request and answers none, as a handler that answers nothing.
        Drop,
        // Answers, but every reply is lost on the way.
        LoseReply,
        // Put-off requests are pushed out of a full list, unanswered; the rest are answered.
        PushOutPutOff,
        // Put-off requests are answered after one and a half seconds; the rest at once.
        SlowPutOff,
    };
    enum class Pace {
        // A block is answered as soon as it arrives.
        Quick,
        // One block a pass, a pass every 100 ms, as a pump thread.
        PumpLike,
        // A block is read as soon as it arrives, and its replies are sent 100 ms later, as from
        // a busy pump thread whose mailbox never fills.
        Deferred,
    };

    ScriptedTarget(const char* name, Pace pace);
    ~ScriptedTarget();
    ScriptedTarget(const ScriptedTarget&) = delete;
    ScriptedTarget& operator=(const ScriptedTarget&) = delete;

    bool isOpen();
    void setMode(Mode mode) { mode_ = mode; }
    // Stops and starts again under its name at once: the requests it has not answered are gone.
    void restart();
    // Waits at most five seconds until the mailbox is empty and no reply is pending, after at
    // least `replies` replies were sent or lost in all; false when that did not happen.
    bool waitUntilAnswered(int replies);
    int repliesSent() const { return sent_; }
    int repliesLost() const { return lost_; }

private:
    // A request put off, or a reply waiting to be sent: to whom, the answer, the body, and
    // from when on.
    struct Pending {
        std::string to;
        std::string answer;
        std::string body;
        std::chrono::steady_clock::time_point due;
    };

    void serve();
    // Reads one block and answers the requests in it; false when none was read.
    bool serveBlock(VoObjects::Hopline::InterAppStream& endpoint);
    // Moves the put-off requests that have waited long enough to the replies, and sends the
    // replies that are due, in their order.
    void sendDue(VoObjects::Hopline::InterAppStream& endpoint);
    void send(VoObjects::Hopline::InterAppStream& endpoint, const Pending& pending);
    bool isIdle();

    std::string name_;
    Pace pace_;
    std::mutex lock_;
    std::unique_ptr<VoObjects::Hopline::InterAppStream> endpoint_;
    std::deque<Pending> putOff_;
    std::deque<Pending> replies_;
    std::atomic<Mode> mode_{Mode::Answer};
    std::atomic<int> sent_{0};
    std::atomic<int> lost_{0};
    int serial_ = 5000;
    std::atomic<bool> done_{false};
    std::thread serving_;
};

} // namespace endpointtest
