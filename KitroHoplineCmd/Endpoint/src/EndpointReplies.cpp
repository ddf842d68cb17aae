/*
 * Sends the replies that a message's sender asked for, and waits for answers to a message.
 * notifySender replies only when the message's responseRequest contains the given word.
 * resultReply and errorReply fill a reply with the request's serial and a body, then hand it to
 * notifySender. waitForReply keeps pumping the context until no handler is left for the serial.
 */
#include "Endpoint/Endpoint.h"

#include "Endpoint/EndpointContext.h"
#include "VoObjects/HoplineSystem.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace VoObjects::Hopline {

namespace {

// The pause between checks in waitForReply, so a 5-second wait checks about 50 times.
constexpr std::chrono::milliseconds kReplyPollInterval(100);

// True for a message of the current protocol, whose replies carry its own serial number.
bool carriesProtocolVersion(const Message& message) {
    const SoString version = message.version();
    return !version.isEmpty() && version != "1.0";
}

// A word counts as built in when a message typed with it alone reports no custom type;
// notifySender then uses it as the whole type instead of as a prefix.
bool isBuiltInType(const char* word) {
    Message probe;
    probe.type.assign(word);
    return !probe.hasCustomType();
}

} // namespace

bool Endpoint::notifySender(const Message& message, const char* word, Message* reply) {
    // strstr matches anywhere in the text, so a request listing several words replies to each of
    // them; without the word nothing is sent and the result is false.
    if (std::strstr(message.responseRequest.data(), word) == nullptr) {
        return false;
    }
    Message fresh;
    // A caller's reply is edited in place and keeps its body and headers; without one, a blank
    // message is sent.
    Message& notice = reply != nullptr ? *reply : fresh;
    notice.target = message.sender;
    notice.sender = message.target.isEmpty() ? name() : message.target;
    // Cleared so that the notice asks for no response in turn.
    notice.responseRequest.assign("", 0);
    notice.timeout = 0;
    if (carriesProtocolVersion(message)) {
        notice.serial = message.serial;
        notice.type.assign(word);
        if (!isBuiltInType(word)) {
            notice.type.append(message.type);
        }
    } else {
        notice.type = message.type;
        EndpointContext* owner = context();
        // Without a context, the request's own serial is reused.
        notice.serial = owner != nullptr ? owner->nextSerial() : message.serial;
    }
    return send(notice, false, 0, nullptr);
}

bool Endpoint::resultReply(const Message& message, const SoString& text) {
    Message reply(message);
    // A copy of the whole request, so the reply keeps its fields; result names the request's
    // serial.
    reply.result = message.serial;
    reply.body = text;
    return notifySender(message, "Result", &reply);
}

bool Endpoint::errorReply(const Message& message, const char* text, int32_t code,
                          int32_t waitSeconds) {
    Message reply;
    reply.error = message.serial;
    reply.body.assign(text);
    reply.setHeader("Error-Code", code);
    const bool sent = notifySender(message, "Error", &reply);
    // Waits only while a handler for "Error" is still registered under the request's serial.
    if (waitSeconds > 0 && findHandler("Error", message.serial) != nullptr) {
        return waitForReply(message, waitSeconds);
    }
    return sent;
}

bool Endpoint::waitForReply(const Message& message, int32_t seconds) {
    if (seconds <= 0) {
        return false;
    }
    // For 3 seconds the deadline is the current time plus 3000 ms.
    const double deadline = nowMilliseconds() + seconds * 1000.0;
    while (nowMilliseconds() < deadline) {
        if (EndpointContext* owner = context()) {
            owner->pump(kPumpIncoming | kPumpOutgoing);
        }
        // The empty word matches any handler for the serial; once none is left, the reply counts
        // as handled.
        if (findHandler("", message.serial) == nullptr) {
            return true;
        }
        std::this_thread::sleep_for(kReplyPollInterval);
    }
    return false;
}

} // namespace VoObjects::Hopline
