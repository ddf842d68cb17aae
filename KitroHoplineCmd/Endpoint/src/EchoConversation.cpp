#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "Transport/OwedReplies.h"
#include "VoObjects/Specifier.h"

#include <algorithm>

namespace VoObjects::Hopline {

namespace {

// Longer time-outs are cut to this, which the clock can still count to.
constexpr int64_t kLongestTimeoutSeconds = 1000000000;

} // namespace

EchoClock::time_point echoDeadline(int64_t timeoutSeconds) {
    return EchoClock::now() +
           std::chrono::seconds(std::min(timeoutSeconds, kLongestTimeoutSeconds));
}

std::chrono::milliseconds timeLeft(EchoClock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - EchoClock::now());
}

bool takeTurn(BaseInterAppStream& stream, EchoClock::time_point deadline,
              std::unique_lock<std::timed_mutex>& turn) {
    turn = std::unique_lock<std::timed_mutex>(stream.conversation(), std::defer_lock);
    // Waited for on the system clock: the thread sanitizer does not see a timed_mutex waited
    // for on the steady clock locking, and would report every unlock as wrong.
    return turn.try_lock_until(std::chrono::system_clock::now() + (deadline - EchoClock::now()));
}

bool readReply(BaseInterAppStream& stream, Message& reply, bool& paid) {
    paid = false;
    if (!stream.receive()) {
        return false;
    }
    reply.parse(stream.takeReceived().data());
    if (!reply.isRejected() && !reply.sender.isEmpty()) {
        paid = payOwedReply(stream, reply.sender);
    }
    return true;
}

void noteWrite(const BaseInterAppStream& stream, const SoString& target, bool noted, bool written) {
    if (!noted) {
        return;
    }
    if (written) {
        noteAskedEndpoint(stream, target);
    } else {
        payOwedReply(stream, target);
    }
}

bool discardStale(BaseInterAppStream& stream, EchoClock::time_point deadline) {
    stream.takeReceived();
    // A peer that floods the stream cannot hold the request here past its time-out.
    while (stream.hasData()) {
        if (timeLeft(deadline).count() <= 0) {
            return false;
        }
        Message stale;
        bool paid = false;
        readReply(stream, stale, paid);
    }
    return true;
}

SoString refusalOrText(const Message& message, BaseInterAppStream& stream, SoString& text) {
    if (message.sender == message.target) {
        return SoString(kUndefined);
    }
    if (!message.toText(text)) {
        return SoString(kMsgToStringError);
    }
    if (stream.isNameFree(message.target.data(), stream.isFlat())) {
        Specifier application(message.target, true);
        application.setSuffix("");
        return SoString(application.isInstalled() ? kIsNotRunning : kIsNotInstalled);
    }
    return SoString();
}

SoString answerOf(const Message& reply) {
    SoString answer = reply.header("ECHO_REQUEST");
    return answer == "SEE BODY" ? reply.body : answer;
}

} // namespace VoObjects::Hopline
