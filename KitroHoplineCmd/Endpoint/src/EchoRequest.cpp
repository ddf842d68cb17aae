/*
 * Sends echo ("ping") requests through the process's shared stream and returns the last result:
 * either to one target, or in turn to each target listed by the services directory when the target
 * is kAllRunningApps. Each target is first mapped to its command endpoint, and one without an
 * endpoint is answered INVALIDSPEC. `answered` counts the results that are real answers and not
 * refusal words.
 */
#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/Specifier.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kEchoRequest = "ECHO_REQUEST";
constexpr const char* kEchoResponse = "ECHO_RESPONSE";

// Only the four refusal words fail; every other result counts, INVALIDSPEC and time-out words
// included.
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
    // The same message is reused for every target, with only its target changing.
    message.target = endpoint;
    return askAndWait(message, *stream, true);
}

} // namespace

SoString echoTarget(const char* target) {
    // Compared before normalising, which would lower-case the word.
    if (target != nullptr && std::strcmp(target, kAllRunningApps) == 0) {
        return SoString(target);
    }
    // Every other target is normalised through Specifier.
    return SoString(Specifier(target, true));
}

SoString echoRequest(const char* target, bool isRequest, const char* command, int32_t serial,
                     int64_t timeoutSeconds, const SoString* body, int32_t* answered) {
    if (answered != nullptr) {
        *answered = 0;
    }
    // Held until the last target has answered: a second init may replace the shared stream.
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    // Without an open shared stream the result is empty and `answered` stays 0.
    if (stream == nullptr || !stream->isOpen()) {
        return SoString();
    }
    Message message;
    message.sender = stream->name();
    message.type.assign("ping");
    message.serial = serial;
    message.timeout = timeoutSeconds;
    const bool emptyCommand = command == nullptr || command[0] == '\0';
    // The header's name tells a request from a response; an empty command sends the word
    // ECHO_REQUEST as its value.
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
    // When every running app is asked, only the last target's result is returned.
    return result;
}

SoString sendAndWait(const Message& message, BaseInterAppStream& stream) {
    return askAndWait(message, stream, false);
}

} // namespace VoObjects::Hopline
