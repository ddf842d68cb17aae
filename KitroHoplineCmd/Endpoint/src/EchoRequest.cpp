#include "Endpoint/EchoRequest.h"

#include "Endpoint/ResultWords.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

#include <cstring>
#include <initializer_list>
#include <thread>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kEchoRequest = "ECHO_REQUEST";
constexpr const char* kEchoResponse = "ECHO_RESPONSE";
constexpr const char* kSeeBody = "SEE BODY";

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

SoString echoRequest(const char* target, bool isRequest, const char* command, int32_t serial,
                     int64_t timeoutSeconds, const SoString* body, int32_t* answered) {
    if (answered != nullptr) {
        *answered = 0;
    }
    InterAppStream* stream = sharedStream();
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

    // What reached the stream before this request was written cannot be its answer: a late
    // reply to an earlier request would otherwise be taken for this one's.
    while (stream.hasData() && stream.receive()) {
    }
    stream.takeReceived();

    const double start = nowMilliseconds();
    bool sent = stream.send(message.target, text);
    const SoString result(sent ? kNoError : kUndefined);
    if (message.timeout <= 0) {
        return result;
    }
    bool got = stream.hasData() && stream.receive();
    const double limit = static_cast<double>(message.timeout) * 1000.0;
    while (nowMilliseconds() - start < limit && !got) {
        if (!sent) {
            sent = stream.send(message.target, text);
        } else {
            got = stream.hasData() && stream.receive();
        }
        // The wait polls without pausing; yielding only lets other threads of this process run.
        std::this_thread::yield();
    }
    if (!sent) {
        return result;
    }
    if (stream.isEmpty()) {
        return SoString(kTimeoutWord);
    }
    const SoString received = stream.takeReceived();
    Message reply;
    reply.parse(received.data());
    const SoString answer = reply.header(kEchoRequest);
    return answer == kSeeBody ? reply.body : answer;
}

} // namespace VoObjects::Hopline
