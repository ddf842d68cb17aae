#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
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

// How one request went.
struct Exchange {
    SoString result;
    // The stream stopped being the shared stream while the request waited for its turn:
    // nothing was sent, and the request is to be asked through the new shared stream.
    bool streamRetired = false;
};

// Writes `message` and waits until `deadline` for its target's reply. On the process's shared
// stream (`shared`), an unanswered request retires the stream, so that its late reply is never
// read as the answer to the next request.
Exchange exchange(const Message& message, BaseInterAppStream& stream,
                  EchoClock::time_point deadline, bool shared) {
    SoString text;
    const SoString refusal = refusalOrText(message, stream, text);
    if (!refusal.isEmpty()) {
        return {refusal};
    }
    if (message.timeout <= 0) {
        // Nothing is read back, so the request needs no turn on the stream.
        return {SoString(stream.send(message.target, text) ? kNoError : kUndefined)};
    }
    // One conversation at a time on the stream.
    std::unique_lock<std::timed_mutex> turn;
    if (!takeTurn(stream, deadline, turn)) {
        return {SoString(kTimeoutWord)};
    }
    if (shared && stream.isRetired()) {
        return {SoString(), true};
    }
    if (!discardStale(stream, deadline)) {
        return {SoString(kTimeoutWord)};
    }
    bool sent = stream.send(message.target, text);
    while (!sent && timeLeft(deadline).count() > 0) {
        std::this_thread::sleep_for(std::min(kResendPause, timeLeft(deadline)));
        sent = stream.send(message.target, text);
    }
    if (!sent) {
        return {SoString(kUndefined)};
    }
    const EchoClock::time_point written = EchoClock::now();
    SoString answer;
    if (awaitReply(stream, message.target, deadline, answer)) {
        return {answer};
    }
    if (shared) {
        // Held as long again as the request waited: a reply later than that is not expected.
        retireSharedStream(stream, std::chrono::ceil<std::chrono::seconds>(deadline - written));
    }
    return {SoString(kTimeoutWord)};
}

bool isAnswer(const SoString& result) {
    for (const char* word : {kUndefined, kIsNotInstalled, kIsNotRunning, kMsgToStringError}) {
        if (result == word) {
            return false;
        }
    }
    return true;
}

// Asks `target` through the shared stream `stream`; when that stream is retired meanwhile, the
// request goes through its successor, which `stream` then holds.
SoString sendEcho(Message& message, const SoString& target,
                  std::shared_ptr<InterAppStream>& stream) {
    const SoString endpoint = threadEndpointName(target.data());
    if (endpoint.isEmpty()) {
        return SoString(kInvalidSpec);
    }
    message.target = endpoint;
    const EchoClock::time_point deadline = echoDeadline(message.timeout);
    for (;;) {
        // The target answers the sender the request names.
        message.sender = stream->name();
        Exchange outcome = exchange(message, *stream, deadline, true);
        if (!outcome.streamRetired) {
            return outcome.result;
        }
        std::shared_ptr<InterAppStream> successor = sharedStream();
        if (successor == nullptr || !successor->isOpen()) {
            return SoString(kUndefined);
        }
        stream = std::move(successor);
    }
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
    std::shared_ptr<InterAppStream> stream = sharedStream();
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
    return exchange(message, stream, echoDeadline(message.timeout), false).result;
}

} // namespace VoObjects::Hopline
