/*
 * Plays a target endpoint for tests. A thread started by the constructor loops over two steps.
 * serveBlock parses each received block into requests and queues put-off entries or replies with a
 * due time. sendDue moves due put-off entries into the reply queue and sends the replies that are
 * due. The stream and both queues are shared with the test's thread under lock_, while mode_,
 * sent_, lost_ and done_ are atomics read without it.
 */
#include "ScriptedTarget.h"

#include "Hopline/Message.h"
#include "Transport/SendWait.h"

namespace endpointtest {

namespace {

using VoObjects::SoString;
using VoObjects::Hopline::InterAppStream;
using VoObjects::Hopline::Message;
using namespace std::chrono_literals;

// How long a put-off request waits before it is answered: long enough that requests arriving
// meanwhile are answered first, as while a pump thread gathers the answers to put-off requests.
constexpr std::chrono::milliseconds kPutOffDelay(150);
constexpr std::chrono::milliseconds kSlowPutOffDelay(1500);
// Sleep between passes in PumpLike pace, so at most one block is read every 100 ms.
constexpr std::chrono::milliseconds kPumpPass(100);
constexpr std::chrono::milliseconds kDeferral(100);
// Longest wait for data in Quick and Deferred pace when nothing was read, and the sleep between
// passes while Stopped outside PumpLike pace.
constexpr std::chrono::milliseconds kQuickLook(5);

bool isPutOff(const std::string& command) {
    return command == "DIAGNOSTICS" || command == "INFO";
}

// The answer to `command`; empty when none is sent.
std::string answerTo(const std::string& command) {
    if (command == "ECHO_REQUEST") {
        return "ECHO_RESPONSE";
    }
    if (command.empty() || command == "MUTE") {
        return "";
    }
    // Example: "FWDERRORS=u1" splits at index 9 into key "FWDERRORS" and value "u1". "FWDLOGS="
    // gives the empty value and so no reply, and "LEVEL=3" gives none because its key is not a
    // forward word.
    const size_t equals = command.find('=');
    if (equals == std::string::npos) {
        return "re:" + command;
    }
    const std::string key = command.substr(0, equals);
    const bool forward = key == "FWDMESSAGES" || key == "FWDLOGS" || key == "FWDERRORS";
    return forward ? command.substr(equals + 1) : "";
}

} // namespace

ScriptedTarget::ScriptedTarget(const char* name, Pace pace)
    : name_(name), pace_(pace), endpoint_(VoObjects::Hopline::createStream(name)) {
    serving_ = std::thread([this] { serve(); });
}

ScriptedTarget::~ScriptedTarget() {
    // serve checks the flag once per pass, so join waits at most for the pass in progress,
    // including its wait or sleep.
    done_ = true;
    serving_.join();
}

bool ScriptedTarget::isOpen() {
    std::lock_guard<std::mutex> guard(lock_);
    return endpoint_ != nullptr && endpoint_->isOpen();
}

void ScriptedTarget::restart() {
    std::lock_guard<std::mutex> guard(lock_);
    endpoint_.reset();
    putOff_.clear();
    replies_.clear();
    endpoint_.reset(VoObjects::Hopline::createStream(name_.c_str()));
}

bool ScriptedTarget::waitUntilAnswered(int replies) {
    // 500 polls 10 ms apart give the five seconds, and both conditions must hold in the same poll.
    for (int i = 0; i < 500; ++i) {
        if (sent_ + lost_ >= replies && isIdle()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

bool ScriptedTarget::isIdle() {
    std::lock_guard<std::mutex> guard(lock_);
    return putOff_.empty() && replies_.empty() && (endpoint_ == nullptr || !endpoint_->hasData());
}

void ScriptedTarget::serve() {
    // Replies are sent as a pump thread sends them: once, without waiting for room.
    VoObjects::Hopline::NoSendWait noWait;
    while (!done_) {
        bool read = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (endpoint_ != nullptr && mode_ != Mode::Stopped) {
                read = serveBlock(*endpoint_);
                sendDue(*endpoint_);
                // Quick and Deferred wait for data while still holding lock_, so the loop neither
                // spins nor sleeps past an arrival; PumpLike sleeps a full pass below instead.
                if (!read && pace_ != Pace::PumpLike) {
                    endpoint_->waitForData(kQuickLook);
                }
            }
        }
        // Mode is read again here, outside the lock: a Stopped target polls every 5 ms, or every
        // 100 ms when PumpLike.
        if (pace_ == Pace::PumpLike || mode_ == Mode::Stopped) {
            std::this_thread::sleep_for(pace_ == Pace::PumpLike ? kPumpPass : kQuickLook);
        }
    }
}

bool ScriptedTarget::serveBlock(InterAppStream& endpoint) {
    if (!endpoint.receive()) {
        return false;
    }
    const SoString text = endpoint.takeReceived();
    // Read once so that every request in the block is served under the same mode even if setMode
    // runs meanwhile.
    const Mode mode = mode_;
    for (const char* position = text.data(); *position != '\0';) {
        Message request;
        const char* next = request.parse(position);
        // A null or unmoved position means nothing more can be parsed, and stopping keeps the loop
        // from repeating on the same text.
        if (next == nullptr || next == position) {
            break;
        }
        position = next;
        if (request.isRejected() || mode == Mode::Drop) {
            continue;
        }
        const std::string command = request.header("ECHO_REQUEST").data();
        const auto now = std::chrono::steady_clock::now();
        if (isPutOff(command)) {
            // In PushOutPutOff the request gets no entry, so it is never answered and never
            // counted as sent or lost.
            if (mode != Mode::PushOutPutOff) {
                putOff_.push_back(
                    {request.sender.data(), "SEE BODY",
                     std::string("records of ") + request.body.data(),
                     now + (mode == Mode::SlowPutOff ? kSlowPutOffDelay : kPutOffDelay)});
            }
            continue;
        }
        const std::string answer = answerTo(command);
        if (!answer.empty()) {
            replies_.push_back({request.sender.data(), answer, request.body.data(),
                                pace_ == Pace::Deferred ? now + kDeferral : now});
        }
    }
    return true;
}

void ScriptedTarget::sendDue(InterAppStream& endpoint) {
    const auto now = std::chrono::steady_clock::now();
    // Due put-off entries join the back of replies_, and the next loop stops at the first reply
    // not yet due. So a put-off answer due at 150 ms waits behind a Deferred reply queued at 120
    // ms, until that reply is due at 220 ms.
    while (!putOff_.empty() && putOff_.front().due <= now) {
        replies_.push_back(putOff_.front());
        putOff_.pop_front();
    }
    while (!replies_.empty() && replies_.front().due <= now) {
        send(endpoint, replies_.front());
        replies_.pop_front();
    }
}

void ScriptedTarget::send(InterAppStream& endpoint, const Pending& pending) {
    // Lost replies count toward waitUntilAnswered just as sent ones do.
    if (mode_ == Mode::LoseReply) {
        ++lost_;
        return;
    }
    Message reply;
    reply.target.assign(pending.to.c_str());
    reply.sender = endpoint.name();
    reply.type.assign("ping");
    reply.body.assign(pending.body.c_str());
    reply.setHeader("ECHO_REQUEST", pending.answer.c_str());
    // Serials start at 5000 and rise even when the send fails.
    reply.serial = serial_++;
    SoString wire;
    // A failed toText or a failed send counts the reply as lost.
    if (reply.toText(wire) && endpoint.send(reply.target, wire)) {
        ++sent_;
    } else {
        ++lost_;
    }
}

} // namespace endpointtest
