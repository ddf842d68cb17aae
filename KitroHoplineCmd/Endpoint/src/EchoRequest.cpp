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

// Reads blocks until one is the answer of `target` to a request and returns that answer; a
// block from any other sender, or one whose digest does not match, is dropped. False when
// `deadline` passed first.
bool awaitReply(BaseInterAppStream& stream, const SoString& target, EchoClock::time_point deadline,
                SoString& answer) {
    if (!stream.isOpen()) {
        return false;
    }
    for (std::chrono::milliseconds left = timeLeft(deadline); left.count() > 0;
         left = timeLeft(deadline)) {
        if (!stream.waitForData(left) || !stream.receive()) {
            continue;
        }
        // One block is one reply; anything after its first message is dropped with it.
        const SoString block = stream.takeReceived();
        Message reply;
        reply.parse(block.data());
        if (!isSameEndpointName(reply.sender, target) || reply.isRejected()) {
            continue;
        }
        answer = answerOf(reply);
        return true;
    }
    return false;
}

// Whether a pump thread replies to `message`: to a request, unless its command is one that
// is left without answer; never to a message that carries a response.
bool expectsReply(const Message& message) {
    const SoString command = message.header(kEchoRequest);
    return !command.isEmpty() && isAnsweredCommand(command);
}

// Writes `text` to the target of `message` through `stream`, whose turn the caller holds, and
// waits until `deadline` for the target's reply; `written` tells whether the request went out.
SoString converse(const Message& message, const SoString& text, BaseInterAppStream& stream,
                  EchoClock::time_point deadline, bool& written) {
    written = false;
    if (!discardStale(stream, deadline)) {
        return SoString(kTimeoutWord);
    }
    written = stream.send(message.target, text);
    while (!written && timeLeft(deadline).count() > 0) {
        std::this_thread::sleep_for(std::min(kResendPause, timeLeft(deadline)));
        written = stream.send(message.target, text);
    }
    if (!written) {
        return SoString(kUndefined);
    }
    SoString answer;
    return awaitReply(stream, message.target, deadline, answer) ? answer : SoString(kTimeoutWord);
}

// Asks the target of `message` through the process's shared stream (`stream` on the way in).
// The request goes out only through a clean stream and only while the target owes no reply;
// whatever the target is sent and has not answered yet it owes, so that its late reply is
// never taken for another request's answer. Waiting for all that counts against the time-out.
SoString askThroughShared(Message& message, std::shared_ptr<InterAppStream> stream) {
    message.sender = stream->name();
    SoString text;
    const SoString refusal = refusalOrText(message, *stream, text);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    // Nothing is read back without a time-out, yet the reply comes: the request goes out only
    // when that can be done at once.
    const bool awaited = message.timeout > 0;
    const EchoClock::time_point deadline = echoDeadline(message.timeout);
    std::unique_lock<std::timed_mutex> turn;
    stream = takeCleanTurn(message.target, deadline, turn);
    if (stream == nullptr) {
        return SoString(awaited ? kTimeoutWord : kUndefined);
    }
    if (!(stream->name() == message.sender)) {
        message.sender = stream->name();
        if (!message.toText(text)) {
            return SoString(kMsgToStringError);
        }
    }
    bool written = false;
    SoString result;
    if (awaited) {
        result = converse(message, text, *stream, deadline, written);
    } else {
        written = stream->send(message.target, text);
        result.assign(written ? kNoError : kUndefined);
    }
    const bool answered = awaited && !(result == kTimeoutWord);
    if (written && !answered && expectsReply(message)) {
        noteOwedReplies(stream, {message.target});
    }
    return result;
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
    bool written = false;
    return converse(message, text, stream, deadline, written);
}

} // namespace VoObjects::Hopline
