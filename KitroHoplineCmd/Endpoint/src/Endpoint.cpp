#include "Endpoint/Endpoint.h"

#include "Endpoint/EndpointContext.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kTimeoutDetector = "TIMEOUT_DETECTOR";
// How long a send that waits for its reply first waits for an unreachable target to start.
constexpr int kTargetStartChecks = 3000; // 300 seconds in steps of 100 ms
constexpr std::chrono::milliseconds kCheckInterval(100);
// Life of a time-out watch for a message without a time-out of its own.
constexpr int64_t kDefaultWatchSeconds = 60;
// Messages kept for one target whose mailslot is held but full; a target that never reads
// loses its oldest beyond that.
constexpr int32_t kOutgoingPerTarget = 1000;

const char* nameOrNull(const InterAppStream* stream) {
    return stream != nullptr ? stream->name().data() : nullptr;
}

bool contains(const SoString& text, const char* word) {
    return std::strstr(text.data(), word) != nullptr;
}

bool isReply(const Message& message) {
    return message.received != -1 || message.result != -1 || message.error != -1;
}

// Whether a handler may wait for `message`: it asks for one of the notices that end a wait. A
// reply, for one, asks for none, and carries the serial of another process's message, which may
// equal one of ours.
bool asksForEndingNotice(const Message& message) {
    for (const char* word : {"Processed", "Error", "Timeout"}) {
        if (contains(message.responseRequest, word)) {
            return true;
        }
    }
    return false;
}

// Whether this endpoint watches the time-out of `message` itself, with a watch in its incoming
// queue.
bool watchesItsTimeout(const Message& message) {
    return contains(message.responseRequest, "Timeout") &&
           message.header(kTimeoutDetector) == "TARGET";
}

// How long the time-out watch of `message` lasts.
int64_t watchSeconds(const Message& message) {
    return message.timeout > 0 ? message.timeout + 1 : kDefaultWatchSeconds;
}

} // namespace

Endpoint::Endpoint(EndpointContext* context, const char* name)
    : context_(context), stream_(createStream(name)), incoming_(nameOrNull(stream_)),
      outgoing_(nameOrNull(stream_), kOutgoingPerTarget,
                [this](const Message& dropped) { forgetDropped(dropped); }) {}

Endpoint::~Endpoint() {
    sayIncomingDrops(incomingDrops_.finish());
    delete stream_;
}

SoString Endpoint::name() const {
    return stream_ != nullptr ? stream_->name() : SoString();
}

EndpointContext* Endpoint::context() const {
    return context_ != nullptr ? context_ : currentEndpointContext();
}

SoString Endpoint::endpointPath(const char* direction) const {
    EndpointContext* owner = context();
    SoString path("/messages/");
    if (owner != nullptr) {
        path.append(owner->ownSpecifier());
    }
    path.append('/');
    path.append(name());
    path.append('/');
    path.append(direction);
    return path;
}

bool Endpoint::send(Message& message, bool launchingAllowed, int32_t waitSeconds,
                    const SoString* launchParameters) {
    if (message.type == "Quillo" && message.body.isEmpty() && !isReply(message)) {
        return false;
    }
    const Specifier target(message.target, true);
    if (target.isEmpty()) {
        // The sender hears of the failure when it asked for errors; the send still failed.
        errorReply(message, "ERROR: INVALID SPECIFIER", kSendErrorCode, 0);
        return false;
    }
    if (message.type == "Timeout" && message.target != message.sender &&
        message.header(kTimeoutDetector) == "SENDER") {
        return false;
    }

    EndpointContext* owner = context();
    if (message.serial == 0 && owner != nullptr) {
        message.serial = owner->nextSerial();
    }
    if (message.sender.isEmpty()) {
        message.sender = name();
    }
    message.target = target;
    message.timestamp = nowSeconds();
    if (message.type != "Ignore" &&
        (!message.responseRequest.isEmpty() || findHandler("", message.serial) != nullptr) &&
        !contains(message.responseRequest, "Processed") && message.type != "Debug") {
        message.responseRequest.append(" Processed");
    }
    SoString text;
    if (!message.toText(text)) {
        errorReply(message, "ERROR: CAN'T STREAM MESSAGE TO STRING", kSendErrorCode, 0);
        return false;
    }

    bool delivered = deliverLocally(message);
    if (!delivered && outgoing_.findByTarget(target.data()) == nullptr && stream_ != nullptr) {
        delivered = stream_->send(message.target, text);
    }
    // A target whose mailslot is held but full gets the message later, as a mailslot keeps what
    // its owner has not read yet; only a target nobody holds may need launching.
    const bool heldByTarget = !delivered && stream_ != nullptr &&
                              !stream_->isNameFree(message.target.data(), stream_->isFlat());
    if (!delivered && !heldByTarget) {
        // Queued behind earlier messages, or the target cannot be written to now.
        if (!launchingAllowed) {
            errorReply(message, "ERROR: LAUNCHING IS SUPPRESSED", kSendErrorCode, 0);
            return false;
        }
        if (!target.isRunning()) {
            const SoString parameters =
                launchParameters != nullptr ? *launchParameters : SoString();
            if (owner == nullptr || !owner->launch(target, parameters)) {
                errorReply(message, "ERROR: TARGET COULD NOT BE LAUNCHED", kSendErrorCode, 0);
                return false;
            }
        }
    }
    // Counted before queueing: the queue may drop an older message under the same serial.
    noteAwaited(message);
    if (!delivered) {
        outgoing_.enqueue(new Message(message));
    }
    queueTimeoutWatch(message);

    if (waitSeconds <= 0) {
        return delivered;
    }
    for (int check = 0; !delivered && check < kTargetStartChecks && !target.isRunning(); ++check) {
        std::this_thread::sleep_for(kCheckInterval);
    }
    return waitForReply(message, waitSeconds);
}

bool Endpoint::deliverLocally(const Message& message) {
    EndpointContext* owner = context();
    Endpoint* local = owner != nullptr ? owner->findEndpoint(message.target) : nullptr;
    if (local == nullptr) {
        return false;
    }
    if (contains(message.responseRequest, "Received")) {
        // The receipt goes to the endpoint it is addressed to: the sender, when it lives here.
        Endpoint* sender = owner->findEndpoint(message.sender);
        std::unique_ptr<Message> receipt(new Message(message));
        receipt->target = message.sender;
        receipt->sender = message.target;
        receipt->responseRequest.assign("", 0);
        receipt->timeout = 0;
        receipt->type.assign("Received");
        receipt->received = message.serial;
        if ((sender != nullptr ? sender : this)->incoming_.enqueue(receipt.get())) {
            receipt.release();
        }
    }
    std::unique_ptr<Message> copy(new Message(message));
    if (local->incoming_.enqueue(copy.get())) {
        copy.release();
    }
    return true;
}

void Endpoint::noteAwaited(const Message& message) {
    if (isReply(message) || !asksForEndingNotice(message)) {
        return;
    }
    ObjectLock guard(*this);
    if (findHandler("", message.serial) != nullptr) {
        awaited_.sent(message.serial);
    }
}

void Endpoint::queueTimeoutWatch(const Message& message) {
    if (!watchesItsTimeout(message)) {
        return;
    }
    std::unique_ptr<Message> watch(new Message);
    // Stamped as its message and lasting as long as its time-out, by which a dropped message
    // finds its own watch among others of its serial.
    watch->timestamp = message.timestamp;
    watch->sender = message.sender;
    watch->target = message.sender;
    watch->type.assign("Ignore");
    watch->responseRequest.assign("Timeout");
    watch->serial = message.serial;
    watch->timeout = watchSeconds(message);
    if (incoming_.enqueue(watch.get())) {
        watch.release();
    }
}

SharedHandler Endpoint::findHandler(const char* type, int32_t serial) const {
    ObjectLock guard(*this);
    const bool anyType = type == nullptr || type[0] == '\0';
    SharedHandler fallback;
    for (auto handler = handlers_.rbegin(); handler != handlers_.rend(); ++handler) {
        const int32_t bound = (*handler)->serial();
        if (anyType) {
            if (bound == serial) {
                return *handler;
            }
            continue;
        }
        if ((*handler)->type() != type) {
            continue;
        }
        if (bound == serial) {
            return *handler;
        }
        if (bound == -1 && fallback == nullptr) {
            fallback = *handler;
        }
    }
    return fallback;
}

SharedHandler Endpoint::addHandler(SharedHandler handler) {
    if (handler == nullptr) {
        return nullptr;
    }
    ObjectLock guard(*this);
    SharedHandler found = findHandler(handler->type().data(), handler->serial());
    if (found == handler) {
        return nullptr;
    }
    handlers_.push_back(std::move(handler));
    if (found == nullptr || found->serial() != handlers_.back()->serial()) {
        return nullptr;
    }
    // Taken out once its successor is listed, so the messages still waiting under the serial
    // stay counted for it.
    unlistHandler(found.get());
    return found;
}

SharedHandler Endpoint::takeHandler(const char* type, int32_t serial) {
    ObjectLock guard(*this);
    SharedHandler found = findHandler(type, serial);
    if (found != nullptr) {
        unlistHandler(found.get());
    }
    return found;
}

void Endpoint::unlistHandler(const MsgHandler* handler) {
    ObjectLock guard(*this);
    const auto listed =
        std::find_if(handlers_.begin(), handlers_.end(),
                     [handler](const SharedHandler& h) { return h.get() == handler; });
    if (listed != handlers_.end()) {
        const int32_t serial = (*listed)->serial();
        handlers_.erase(listed);
        if (findHandler("", serial) == nullptr) {
            awaited_.forget(serial);
        }
    }
}

bool Endpoint::removeHandlers(int32_t serial) {
    if (serial == -1) {
        return false;
    }
    bool removed = false;
    {
        ObjectLock guard(*this);
        const auto bound = std::remove_if(
            handlers_.begin(), handlers_.end(),
            [serial](const SharedHandler& handler) { return handler->serial() == serial; });
        removed = bound != handlers_.end();
        handlers_.erase(bound, handlers_.end());
        awaited_.forget(serial);
    }
    incoming_.dropTimeoutWatch(serial);
    return removed;
}

void Endpoint::forgetDropped(const Message& message) {
    if (!asksForEndingNotice(message)) {
        return;
    }
    bool anotherWaits = false;
    {
        ObjectLock guard(*this);
        anotherWaits = awaited_.dropOne(message.serial);
    }
    if (!anotherWaits) {
        removeHandlers(message.serial);
    } else if (watchesItsTimeout(message)) {
        incoming_.dropTimeoutWatch(message.serial, firstQueued(message), watchSeconds(message));
    }
}

bool Endpoint::hasIncomingWork() {
    return incoming_.count() > 0 ||
           (stream_ != nullptr && (!stream_->isEmpty() || stream_->hasData()));
}

bool Endpoint::hasOutgoing() const {
    return outgoing_.count() > 0;
}

} // namespace VoObjects::Hopline
