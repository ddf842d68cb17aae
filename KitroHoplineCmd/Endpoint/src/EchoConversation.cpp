/*
 * Prepares echo questions: the deadline from a time-out, the refusal words that answer a request
 * without a conversation, and askAndWait, which writes a request and drives a Question until it
 * ends. Refusals are checked before anything is written, and a request without a time-out is only
 * written.
 */
#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "VoObjects/Specifier.h"

#include <algorithm>

namespace VoObjects::Hopline {

namespace {

// Longer time-outs are cut to this, which the clock can still count to.
constexpr int64_t kLongestTimeoutSeconds = 1000000000;

} // namespace

// The time-out is capped so that the sum stays within the clock's range; a time-out of 5 gives now
// plus 5 seconds.
EchoClock::time_point echoDeadline(int64_t timeoutSeconds) {
    return EchoClock::now() +
           std::chrono::seconds(std::min(timeoutSeconds, kLongestTimeoutSeconds));
}

SoString refusalOrText(const Message& message, BaseInterAppStream& stream, SoString& text) {
    if (message.sender == message.target) {
        return SoString(kUndefined);
    }
    if (!message.toText(text)) {
        return SoString(kMsgToStringError);
    }
    // A free name means nobody holds the target's stream; the specifier without its suffix then
    // tells installed from absent.
    if (stream.isNameFree(message.target.data(), stream.isFlat())) {
        Specifier application(message.target, true);
        application.setSuffix("");
        return SoString(application.isInstalled() ? kIsNotRunning : kIsNotInstalled);
    }
    return SoString();
}

SoString askAndWait(const Message& message, BaseInterAppStream& stream, bool further) {
    SoString text;
    const SoString refusal = refusalOrText(message, stream, text);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (message.timeout <= 0) {
        return sendUnwaited(stream, message, further);
    }
    const EchoClock::time_point deadline = echoDeadline(message.timeout);
    Question question(stream, message.target, text, expectedOf(message), deadline);
    // Each round waits for replies up to the deadline, then lets the question check again until it
    // is finished.
    while (!question.advance()) {
        awaitReplies(stream, deadline);
    }
    return question.result();
}

} // namespace VoObjects::Hopline
