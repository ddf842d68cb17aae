#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "Transport/OwedReplies.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kEchoRequest = "ECHO_REQUEST";
constexpr const char* kEchoResponse = "ECHO_RESPONSE";
// Pause before writing a request again whose first write failed.
constexpr std::chrono::milliseconds kResendPause(10);

// Reads blocks until one is the answer of `target` and returns that answer. A block from any
// other sender, or one whose digest does not match, is not; nor is the target's late reply to an
// earlier request when this one was noted as owed nothing (`noted` false). False when `deadline`
// passed first.
bool awaitReply(BaseInterAppStream& stream, const SoString& target, bool noted,
                EchoClock::time_point deadline, SoString& answer) {
    if (!stream.isOpen()) {
        return false;
    }
    for (std::chrono::milliseconds left = timeLeft(deadline); left.count() > 0;
         left = timeLeft(deadline)) {
        Message reply;
        bool paid = false;
        if (!stream.waitForData(left) || !readReply(stream, reply, paid)) {
            continue;
        }
        if (!isSameEndpointName(reply.sender, target) || reply.isRejected() || (paid && !noted)) {
            continue;
        }
        answer = answerOf(reply);
        return true;
    }
    return false;
}

// Whether a pump thread answers `message`: a request, unless its command is one that is left
// without answer; never a message that carries a response.
bool expectsAnswer(const Message& message) {
    const SoString command = message.header(kEchoRequest);
    return !command.isEmpty() && isAnswerExpected(command);
}

// Writes `text` to the target of `message` through `stream`, whose turn the caller holds, and
// waits until `deadline` for the target's reply. `noted`: the target owes its answer on the
// stream from before the write; a request that is not written owes nothing.
SoString converse(const Message& message, const SoString& text, BaseInterAppStream& stream,
                  EchoClock::time_point deadline, bool noted) {
    if (!discardStale(stream, deadline)) {
        noteWrite(stream, message.target, noted, false);
        return SoString(kTimeoutWord);
    }
    bool written = stream.send(message.target, text);
    while (!written && timeLeft(deadline).count() > 0) {
        std::this_thread::sleep_for(std::min(kResendPause, timeLeft(deadline)));
        written = stream.send(message.target, text);
    }
    noteWrite(stream, message.target, noted, written);
    if (!written) {
        return SoString(kUndefined);
    }
    SoString answer;
    return awaitReply(stream, message.target, noted, deadline, answer) ? answer
                                                                       : SoString(kTimeoutWord);
}

// Writes a request that has no time-out through a stream on which its target may be asked; its
// answer, when one comes, is owed there.
SoString sendWithoutWaiting(const Message& message, const SoString& text, bool expects) {
    const std::shared_ptr<InterAppStream> stream = replyStreamFor(message.target);
    if (stream == nullptr || (expects && !noteOwedReply(stream, message.target))) {
        return SoString(kUndefined);
    }
    SoString sent = text;
    if (!(stream->name() == message.sender)) {
        Message resent = message;
        resent.sender = stream->name();
        // The text is appended to: a second message in one block would be answered too.
        sent = SoString();
        if (!resent.toText(sent)) {
            noteWrite(*stream, message.target, expects, false);
            return SoString(kMsgToStringError);
        }
    }
    const bool written = stream->send(message.target, sent);
    noteWrite(*stream, message.target, expects, written);
    return SoString(written ? kNoError : kUndefined);
}

// Asks the target of `message` through one of the process's reply streams (`stream` on the way
// in: the shared one). The request goes out only through a stream on which the target owes
// nothing; what it is sent and has not answered yet it owes there, so that its late reply is
// never taken for another request's answer. Waiting for all that counts against the time-out.
SoString askThroughShared(Message& message, std::shared_ptr<InterAppStream> stream) {
    message.sender = stream->name();
    SoString text;
    const SoString refusal = refusalOrText(message, *stream, text);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    const bool expects = expectsAnswer(message);
    if (message.timeout <= 0) {
        settleReplies(nullptr);
        return sendWithoutWaiting(message, text, expects);
    }
    const EchoClock::time_point deadline = echoDeadline(message.timeout);
    std::unique_lock<std::timed_mutex> turn;
    stream = takeReplyTurn(message.target, expects, deadline, turn);
    if (stream == nullptr) {
        return SoString(kTimeoutWord);
    }
    if (!(stream->name() == message.sender)) {
        message.sender = stream->name();
        // The text is appended to: a second message in one block would be answered too.
        text = SoString();
        if (!message.toText(text)) {
            noteWrite(*stream, message.target, expects, false);
            return SoString(kMsgToStringError);
        }
    }
    return converse(message, text, *stream, deadline, expects);
}

bool isAnswer(const SoString& result) {
    for (const char* word : {kUndefined, kIsNotInstalled, kIsNotRunning, kMsgToStringError}) {
        if (result == word) {
            return false;
        }
    }
    return true;
}

// Asks `target` through the process's shared stream.
SoString sendEcho(Message& message, const SoString& target,
                  const std::shared_ptr<InterAppStream>& stream) {
    const SoString endpoint = threadEndpointName(target.data());
    if (endpoint.isEmpty()) {
        return SoString(kInvalidSpec);
    }
    message.target = endpoint;
    return askThroughShared(message, stream);
}

} // namespace

SoString echoTarget(const char* target) {
    // Compared before normalising, which would lower-case the word.
    if (target != nullptr && std::strcmp(target, kAllRunningApps) == 0) {
        return SoString(target);
    }
    return SoString(Specifier(target, true));
}

SoString echoRequest(const char* target, bool isRequest, const char* command, int32_t serial,
                     int64_t timeoutSeconds, const SoString* body, int32_t* answered) {
    if (answered != nullptr) {
        *answered = 0;
    }
    // Held until the last target has answered: a second init may replace the shared stream.
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    if (stream == nullptr || !stream->isOpen()) {
        return SoString();
    }
    Message message;
    message.sender = stream->name();
    message.type.assign("ping");
    message.serial = serial;
    message.timeout = timeoutSeconds;
    const bool emptyCommand = command == nullptr || command[0] == '\0';
    message.setHeader(isRequest ? kEchoRequest : kEchoResponse,
                      emptyCommand ? kEchoRequest : command);
    if (body != nullptr && !body->isEmpty()) {
        message.body = *body;
    }

    SoString result;
    const auto count = [&] {
        if (answered != nullptr && isAnswer(result)) {
            ++*answered;
        }
    };
    Services& directory = services();
    if (target != nullptr && std::strcmp(target, kAllRunningApps) == 0) {
        const int32_t targets = directory.targetCount();
        for (int32_t i = 0; i < targets; ++i) {
            result = sendEcho(message, directory.targetSpecifier(i), stream);
            count();
        }
    } else {
        result = sendEcho(message, SoString(target), stream);
        count();
    }
    return result;
}

SoString sendAndWait(const Message& message, BaseInterAppStream& stream) {
    SoString text;
    const SoString refusal = refusalOrText(message, stream, text);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (message.timeout <= 0) {
        // Nothing is read back, so the request needs no turn on the stream.
        return SoString(stream.send(message.target, text) ? kNoError : kUndefined);
    }
    const EchoClock::time_point deadline = echoDeadline(message.timeout);
    std::unique_lock<std::timed_mutex> turn;
    if (!takeTurn(stream, deadline, turn)) {
        return SoString(kTimeoutWord);
    }
    return converse(message, text, stream, deadline, false);
}

} // namespace VoObjects::Hopline
