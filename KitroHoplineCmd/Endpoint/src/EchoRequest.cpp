#include "Endpoint/EchoRequest.h"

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
constexpr const char* kSeeBody = "SEE BODY";
// Longer time-outs are cut to this, which the clock can still count to.
constexpr int64_t kLongestTimeoutSeconds = 1000000000;
// Pause before writing a request again whose first write failed.
constexpr std::chrono::milliseconds kResendPause(10);

using Clock = std::chrono::steady_clock;

// What is left until `deadline`, in whole milliseconds rounded up (so a wait never ends early
// and spins).
std::chrono::milliseconds timeLeft(Clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

// Reads blocks until one is the answer of `target` to a request and returns that answer; a
// block from any other sender, or one whose digest does not match, is dropped. False when
// `deadline` passed first.
bool awaitReply(BaseInterAppStream& stream, const SoString& target, Clock::time_point deadline,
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
        answer = reply.header(kEchoRequest);
        if (answer == kSeeBody) {
            answer = reply.body;
        }
        return true;
    }
    return false;
}

bool isAnswer(const SoString& result) {
    for (const char* word : {kUndefined, kIsNotInstalled, kIsNotRunning, kMsgToStringError}) {
        if (result == word) {
            return false;
        }
    }
    return true;
}

SoString sendEcho(Message& message, const SoString& target, BaseInterAppStream& stream) {
    const SoString endpoint = threadEndpointName(target.data());
    if (endpoint.isEmpty()) {
        return SoString(kInvalidSpec);
    }
    message.target = endpoint;
    return sendAndWait(message, stream);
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
            result = sendEcho(message, directory.targetSpecifier(i), *stream);
            count();
        }
    } else {
        result = sendEcho(message, SoString(target), *stream);
        count();
    }
    return result;
}

SoString sendAndWait(const Message& message, BaseInterAppStream& stream) {
    if (message.sender == message.target) {
        return SoString(kUndefined);
    }
    SoString text;
    if (!message.toText(text)) {
        return SoString(kMsgToStringError);
    }
    if (stream.isNameFree(message.target.data(), stream.isFlat())) {
        Specifier application(message.target, true);
        application.setSuffix("");
        return SoString(application.isInstalled() ? kIsNotRunning : kIsNotInstalled);
    }

    if (message.timeout <= 0) {
        // Nothing is read back, so the request needs no turn on the stream.
        return SoString(stream.send(message.target, text) ? kNoError : kUndefined);
    }

    // One conversation at a time on the stream; waiting for the turn counts against the
    // time-out.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::seconds(std::min(message.timeout, kLongestTimeoutSeconds));
    std::unique_lock<std::timed_mutex> turn(stream.conversation(), std::defer_lock);
    // Waited for on the system clock: the thread sanitizer does not see a timed_mutex waited
    // for on the steady clock locking, and would report every unlock as wrong.
    if (!turn.try_lock_until(std::chrono::system_clock::now() + (deadline - Clock::now()))) {
        return SoString(kTimeoutWord);
    }
    // What reached the stream before this request was written cannot be its answer: a late
    // reply to an earlier request would otherwise be taken for this one's.
    while (stream.hasData() && stream.receive()) {
    }
    stream.takeReceived();

    bool sent = stream.send(message.target, text);
    while (!sent && timeLeft(deadline).count() > 0) {
        std::this_thread::sleep_for(std::min(kResendPause, timeLeft(deadline)));
        sent = stream.send(message.target, text);
    }
    if (!sent) {
        return SoString(kUndefined);
    }
    SoString answer;
    return awaitReply(stream, message.target, deadline, answer) ? answer : SoString(kTimeoutWord);
}

} // namespace VoObjects::Hopline
