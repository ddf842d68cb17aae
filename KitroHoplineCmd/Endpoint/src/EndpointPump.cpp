#include "Endpoint/Endpoint.h"

#include "Endpoint/EndpointContext.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/SoVector.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kQueueStamp = "QUEUESTAMP";
constexpr const char* kForwardMessages = "FWDMESSAGES";
std::atomic<int64_t> putBackLimitSeconds{Endpoint::kDefaultPutBackLimit.count()};

bool isReply(const Message& message) {
    return message.received != -1 || message.result != -1 || message.error != -1;
}

bool contains(const SoString& text, const char* word) {
    return std::strstr(text.data(), word) != nullptr;
}

// Bounds of the received messages queued at once. Any application of the user may pack a block
// with thousands of messages, and send blocks faster than they are handled, one a pump; far
// more than any application sends, yet what they hold stays small: each costs a few times its
// text at most. A single longer message is still queued, alone.
constexpr int32_t kIncomingLimit = 4096;
constexpr size_t kIncomingTextLimit = 8 << 20;

// Calls `take` for every message in `text` with the length of its text; parsing ends at the
// first message that does not advance the text.
template <typename Take>
void forEachMessage(const SoString& text, Take take) {
    const char* position = text.data();
    while (*position != '\0') {
        std::unique_ptr<Message> message(new Message);
        const char* next = message->parse(position);
        if (next == nullptr || next == position) {
            return;
        }
        const auto textLength = static_cast<size_t>(next - position);
        position = next;
        take(std::move(message), textLength);
    }
}

} // namespace

void Endpoint::setPutBackLimit(std::chrono::seconds limit) {
    putBackLimitSeconds = std::max<int64_t>(limit.count(), 1);
}

bool Endpoint::pumpEndpoint(int32_t serial, bool handle) {
    // Every pass comes here, also when nothing arrives any more.
    sayIncomingDrops(incomingDrops_.settle());
    incoming_.expireAll();
    if (!hasIncomingWork()) {
        return false;
    }
    if (stream_ != nullptr) {
        stream_->receive();
        while (!stream_->isEmpty()) {
            readStream();
        }
    }
    if (!handle || incoming_.count() == 0) {
        return false;
    }
    std::unique_ptr<Message> message(incoming_.takeNext(serial));
    if (message == nullptr || message->target.isEmpty()) {
        return false;
    }
    processReceived(*message);

    const SoString path = endpointPath("in");
    const char* label = nullptr;
    if (message->type == "Processed") {
        label = "handled: Processed";
    } else if (message->type == "Error") {
        label = "handled: error";
    } else if (message->type == "Timeout") {
        label = "handled: time out";
    }
    if (label != nullptr) {
        removeHandlers(message->serial);
        forwardCopy(*message, kForwardMessages, path, label);
    } else if (message->type != "Ignore") {
        notifySender(*message, "Processed", nullptr);
        forwardCopy(*message, kForwardMessages, path, "processed");
    }
    return true;
}

void Endpoint::readStream() {
    if (stream_ == nullptr || stream_->isEmpty()) {
        return;
    }
    forEachMessage(stream_->takeReceived(),
                   [this](std::unique_ptr<Message> message, size_t textLength) {
                       if (message->type == "Ignore") {
                           return;
                       }
                       if (!incomingHasRoomFor(textLength)) {
                           sayIncomingDrops(incomingDrops_.add());
                           return;
                       }
                       notifySender(*message, "Received", nullptr);
                       if (incoming_.enqueue(message.get(), textLength)) {
                           message.release();
                       }
                   });
}

bool Endpoint::incomingHasRoomFor(size_t textLength) const {
    const size_t queued = incoming_.queuedTextLength();
    return incoming_.count() < kIncomingLimit &&
           (queued == 0 || queued + textLength <= kIncomingTextLimit);
}

void Endpoint::sayIncomingDrops(uint32_t total) const {
    if (total != 0) {
        std::fprintf(stderr,
                     "Messaging: received messages dropped at %s, %u in all; at most %d wait at a "
                     "time.\n",
                     name().data(), total, kIncomingLimit);
    }
}

void Endpoint::processReceived(const Message& message) {
    Message copy(message);
    if (copy.type == "Quillo" && copy.body.isEmpty() && !isReply(copy)) {
        return;
    }
    if (message.isRejected()) {
        errorReply(message, "ERROR: MESSAGE REJECTED", kRejectedErrorCode, 0);
        return;
    }
    SharedHandler handler = findHandler(message.type.data(), message.serial);
    if (handler == nullptr) {
        handler = findHandler("Quillo", -1);
    }
    if (handler == nullptr) {
        return;
    }
    static const struct {
        const char* type;
        int32_t Message::*field;
        int32_t value;
    } kReplyFields[] = {
        {"Received", &Message::received, 2},
        {"Result", &Message::result, 3},
        {"Error", &Message::error, 4},
    };
    for (const auto& reply : kReplyFields) {
        if (copy.type == reply.type) {
            copy.*reply.field = reply.value;
            copy.type.assign("Quillo");
        }
    }

    SoString replyText;
    int32_t result = 0;
    bool raised = false;
    try {
        result = handler->handle(messageKind(message), copy, &replyText);
    } catch (...) {
        raised = true;
    }
    if (message.serial != 0 && message.serial != -1 && handler->serial() == message.serial) {
        // The handler may have taken itself out already.
        unlistHandler(handler.get());
    }
    if (raised) {
        if (contains(message.responseRequest, "Error")) {
            errorReply(message, "Exception", kExceptionErrorCode, 0);
        }
    } else if (result == 0) {
        if (contains(message.responseRequest, "Result")) {
            resultReply(message, replyText);
        }
    } else if (contains(message.responseRequest, "Error")) {
        errorReply(message, replyText.data(), result, 0);
    }
}

bool Endpoint::pumpOutgoing() {
    outgoing_.expireAll();
    if (outgoing_.count() == 0) {
        return false;
    }
    bool wrote = false;
    // A target that failed once in this pass is not tried again, and its messages are not
    // signed: a message's text carries the time of its writing, so it is made only to be sent.
    std::unordered_set<std::string> failedTargets;
    SoVector<Message> kept;
    while (Message* message = outgoing_.takeNext(-1)) {
        bool failed = failedTargets.count(message->target.data()) > 0;
        if (!failed) {
            SoString text;
            if (!message->toText(text)) {
                delete message;
                continue;
            }
            if (stream_ == nullptr || !stream_->send(message->target, text)) {
                failed = true;
                failedTargets.insert(message->target.data());
            }
        }
        if (failed) {
            retryLater(*message);
            kept.push(message);
        } else {
            delete message;
            wrote = true;
        }
    }
    for (int32_t i = 0; i < kept.count(); ++i) {
        if (!outgoing_.enqueue(kept.Get(i))) {
            delete kept.Get(i);
        }
    }
    return wrote;
}

int64_t Endpoint::firstQueued(const Message& queued) {
    // Stamped on the first retry, before the message's own time stamp moves on.
    const SoString stamp = queued.header(kQueueStamp);
    return stamp.isEmpty() ? queued.timestamp : std::strtoll(stamp.data(), nullptr, 10);
}

void Endpoint::retryLater(Message& message) {
    const int64_t queuedAt = firstQueued(message);
    if (message.header(kQueueStamp).isEmpty()) {
        SoString stamp;
        stamp.appendUnsigned64(static_cast<uint64_t>(queuedAt));
        message.setHeader(kQueueStamp, stamp.data());
    }
    const int64_t now = nowSeconds();
    const int64_t limit = putBackLimitSeconds.load();
    if (now < queuedAt + limit) {
        message.timestamp = now;
        return;
    }
    // Stamped back to its first retry with a time-out that has run out: the next sweep
    // expires it, with its time-out notice when it asked for one.
    message.timestamp = queuedAt;
    const int64_t lastTimeout = std::max<int64_t>(limit - 1, 1);
    if (message.timeout > lastTimeout) {
        message.timeout = lastTimeout;
    } else if (message.timeout == 0) {
        message.timeout = 1;
    }
}

} // namespace VoObjects::Hopline
