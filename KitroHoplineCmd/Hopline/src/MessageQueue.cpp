/*
 * Holds owned message pointers in arrival order under the object's lock, with a parallel list of
 * each message's text length and, when a per-target limit is set, a count of queued messages per
 * target. enqueue stamps a message, appends it and drops the oldest message of its target once
 * that target passes the limit. takeNext pulls from the front, sweeping out expired messages and
 * setting aside matching Ignore messages. Every change to the three structures goes through append
 * and removeAt with the lock held, so they stay in step; timeout notices, drop callbacks and
 * traffic reports run only after the lock is released.
 */
#include "Hopline/MessageQueue.h"

#include "VoObjects/HoplineServices.h"
#include "VoObjects/HoplineSystem.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VoObjects::Hopline {

namespace {

// Forwarding name under which report and timeoutNotice send copies of a named queue's traffic.
constexpr const char* kForwardMessages = "FWDMESSAGES";

// A watch an endpoint addressed to itself for the time-out of its message under `serial`.
bool isTimeoutWatch(const Message& message, int32_t serial) {
    return message.serial == serial && message.timeout > 0 && message.type == "Ignore" &&
           message.responseRequest == "Timeout" && message.target == message.sender;
}

// Serial -1 matches every message; any other serial matches a reply whose received, result or
// error number equals it.
bool matchesSerial(const Message& message, int32_t serial) {
    return serial == -1 || message.received == serial || message.result == serial ||
           message.error == serial;
}

} // namespace

MessageQueue::MessageQueue(const char* name, int32_t perTargetLimit, DropListener onDrop)
    : name_(name), perTargetLimit_(perTargetLimit), onDrop_(std::move(onDrop)) {}

MessageQueue::~MessageQueue() {
    // Deletes every message still queued, taking them from the back.
    while (Message* message = messages_.removeAt(messages_.count() - 1)) {
        delete message;
    }
}

int32_t MessageQueue::count() const {
    ObjectLock guard(*this);
    return messages_.count();
}

uint32_t MessageQueue::droppedCount() const {
    ObjectLock guard(*this);
    return dropped_;
}

size_t MessageQueue::queuedTextLength() const {
    ObjectLock guard(*this);
    return queuedText_;
}

// The caller holds the lock and passes ownership; the length pushed here is the one removeAt later
// subtracts, so queuedText_ stays the sum of textLengths_.
void MessageQueue::append(Message* message, size_t textLength) {
    messages_.push(message);
    textLengths_.push_back(textLength);
    queuedText_ += textLength;
    if (perTargetLimit_ > 0) {
        ++queuedPerTarget_[message->target.data()];
    }
}

// Removes the entry at index from all three structures and hands back the message and, if asked,
// its text length; when the vector yields no message nothing else is touched. A target's count is
// erased once it reaches zero, so the map holds only targets with queued messages.
Message* MessageQueue::removeAt(int32_t index, size_t* textLength) {
    Message* message = messages_.removeAt(index);
    if (message == nullptr) {
        return nullptr;
    }
    const auto length = textLengths_.begin() + index;
    queuedText_ -= *length;
    if (textLength != nullptr) {
        *textLength = *length;
    }
    textLengths_.erase(length);
    if (perTargetLimit_ > 0) {
        const auto counted = queuedPerTarget_.find(message->target.data());
        if (counted != queuedPerTarget_.end() && --counted->second <= 0) {
            queuedPerTarget_.erase(counted);
        }
    }
    return message;
}

// Runs right after append. With a limit of 2 and three messages to "a", the count 3 exceeds 2, so
// the first "a" message in the queue is removed and counted as dropped. Exceeding a positive limit
// means at least two messages are queued for the target, so the one removed is never the one just
// added.
Message* MessageQueue::takeOverLimit(const SoString& target) {
    if (perTargetLimit_ <= 0) {
        return nullptr;
    }
    const auto counted = queuedPerTarget_.find(target.data());
    if (counted == queuedPerTarget_.end() || counted->second <= perTargetLimit_) {
        return nullptr;
    }
    for (int32_t i = 0; i < messages_.count(); ++i) {
        if (messages_.Get(i)->target == target) {
            ++dropped_;
            return removeAt(i);
        }
    }
    return nullptr;
}

// Skipped for unnamed queues and for Debug messages, the same rule enqueue applies before it makes
// a copy.
void MessageQueue::report(const Message& message, const char* note) const {
    if (!name_.isEmpty() && message.type != "Debug") {
        services().forwardCopy(message, kForwardMessages, name_, note);
    }
}

// Takes ownership of each expired message and deletes it once the sender's notice or the drop
// listener has handled it.
void MessageQueue::sendNoticesAndDelete(SoVector<Message>& expired) const {
    for (int32_t i = 0; i < expired.count(); ++i) {
        const std::unique_ptr<Message> message(expired.Get(i));
        // Unless its sender is told, nothing ends what waits for it: it is lost as a dropped one.
        if (!timeoutNotice(*message, "Timeout", name_) && onDrop_) {
            onDrop_(*message);
        }
    }
}

// Refuses a null message, or one without a target or sender, and does not take ownership of it; on
// success the queue owns the message. A zero timestamp becomes now and a zero timeout becomes the
// default, so every queued message can expire.
bool MessageQueue::enqueue(Message* message, size_t textLength) {
    if (message == nullptr || message->target.isEmpty() || message->sender.isEmpty()) {
        return false;
    }
    std::unique_ptr<Message> reported;
    std::unique_ptr<Message> dropped;
    {
        ObjectLock guard(*this);
        if (message->timestamp == 0) {
            message->timestamp = nowSeconds();
        }
        if (message->timeout == 0) {
            message->timeout = kDefaultTimeoutSeconds;
        }
        append(message, textLength);
        dropped.reset(takeOverLimit(message->target));
        // Reported after the lock is released, as a copy: another thread may take the
        // original at once.
        if (!name_.isEmpty() && message->type != "Debug") {
            reported.reset(new Message(*message));
        }
    }
    // The listener runs outside the lock, so it may call back into this queue.
    if (dropped && onDrop_) {
        onDrop_(*dropped);
    }
    if (reported) {
        report(*reported, "added");
    }
    return true;
}

// Pops from the front. Expired messages are collected, Ignore messages matching serial are set
// aside, and the first other message is returned and leaves the queue, owned by the caller. Null
// means the queue ran dry.
Message* MessageQueue::takeNext(int32_t serial) {
    SoVector<Message> expired;
    Message* next = nullptr;
    {
        ObjectLock guard(*this);
        SoVector<Message> passedOver;
        std::vector<size_t> passedOverLengths;
        size_t textLength = 0;
        while (Message* message = removeAt(0, &textLength)) {
            if (message->isExpired()) {
                expired.push(message);
            } else if (message->type == "Ignore" && matchesSerial(*message, serial)) {
                passedOver.push(message);
                passedOverLengths.push_back(textLength);
            } else {
                next = message;
                break;
            }
        }
        // Set-aside messages go back at the tail with their original text lengths, after any
        // messages the loop never reached.
        for (int32_t i = 0; i < passedOver.count(); ++i) {
            append(passedOver.Get(i), passedOverLengths[static_cast<size_t>(i)]);
        }
    }
    sendNoticesAndDelete(expired);
    if (next != nullptr) {
        report(*next, "picked");
    }
    return next;
}

// Matches the target exactly and with case; the message stays queued and owned by the queue.
Message* MessageQueue::findByTarget(const char* target) const {
    ObjectLock guard(*this);
    for (int32_t i = 0; i < messages_.count(); ++i) {
        Message* message = messages_.Get(i);
        if (message->target == target) {
            return message;
        }
    }
    return nullptr;
}

void MessageQueue::expireAll() {
    SoVector<Message> expired;
    {
        ObjectLock guard(*this);
        // Walks from the back, so removing entry i leaves the unvisited lower indices in place;
        // notices therefore go out last-queued first.
        for (int32_t i = messages_.count() - 1; i >= 0; --i) {
            if (messages_.Get(i)->isExpired()) {
                expired.push(removeAt(i));
            }
        }
    }
    sendNoticesAndDelete(expired);
}

// Removes every self-addressed time-out watch with this serial, walking back to front so each
// removal keeps the lower indices valid; serial -1 removes nothing.
bool MessageQueue::dropTimeoutWatch(int32_t serial) {
    if (serial == -1) {
        return false;
    }
    ObjectLock guard(*this);
    for (int32_t i = messages_.count() - 1; i >= 0; --i) {
        if (isTimeoutWatch(*messages_.Get(i), serial)) {
            delete removeAt(i);
        }
    }
    return false;
}

// Removes only the first watch that also has this timestamp and timeout, and reports whether one
// was found.
bool MessageQueue::dropTimeoutWatch(int32_t serial, int64_t madeAt, int64_t seconds) {
    ObjectLock guard(*this);
    for (int32_t i = 0; i < messages_.count(); ++i) {
        const Message* message = messages_.Get(i);
        if (isTimeoutWatch(*message, serial) && message->timestamp == madeAt &&
            message->timeout == seconds) {
            delete removeAt(i);
            return true;
        }
    }
    return false;
}

// Appends one diagnostics record per described message to out and returns how many were described.
int32_t MessageQueue::describe(SoString& out, const char* basePath) const {
    // An out text already starting with "/log" selects only Log messages; any other text selects
    // every message that is not a Log message.
    const bool logOnly = std::strncmp(out.data(), "/log", 4) == 0;
    std::vector<std::unique_ptr<Message>> snapshot;
    {
        ObjectLock guard(*this);
        snapshot.reserve(static_cast<size_t>(messages_.count()));
        for (int32_t i = 0; i < messages_.count(); ++i) {
            const Message* message = messages_.Get(i);
            if ((message->type == "Log") == logOnly) {
                // A copy lists the headers in the opposite order, so a copy of a copy lists
                // them as the queued message does.
                const Message reversed(*message);
                snapshot.push_back(std::make_unique<Message>(reversed));
            }
        }
    }
    // Gathered apart and appended once: a text grows by small steps, so appending many records
    // one by one to a long text would copy it over and over.
    std::string records;
    for (const std::unique_ptr<Message>& message : snapshot) {
        SoString one;
        message->diagnostics(one, basePath);
        records.append(one.data(), static_cast<size_t>(one.length()));
    }
    out.append(records.data(), static_cast<int32_t>(records.size()));
    return static_cast<int32_t>(snapshot.size());
}

// Sends the sender a notice, from the message's target, that the message went unanswered, and
// reports whether it was sent.
bool MessageQueue::timeoutNotice(const Message& message, const char* word,
                                 const SoString& queueName) {
    // A substring search, so a request of "Result Timeout" asks for a notice when word is
    // "Timeout".
    if (std::strstr(message.responseRequest.data(), word) == nullptr) {
        return false;
    }
    // A sender that detects its own time-outs gets no notice.
    if (message.header("TIMEOUT_DETECTOR") == "SENDER") {
        return false;
    }
    Services& context = services();
    Message notice;
    notice.target = message.sender;
    notice.sender = message.target;
    const SoString version = message.version();
    // An empty or 1.0 version gets a notice of the original type under a fresh serial; later
    // versions get the original serial under the type word.
    if (version.isEmpty() || version == "1.0") {
        notice.type = message.type;
        notice.serial = context.nextSerial();
    } else {
        notice.serial = message.serial;
        notice.type.assign(word);
    }
    if (!queueName.isEmpty() && message.type != "Debug") {
        context.forwardCopy(message, kForwardMessages, queueName, "timed out");
    }
    return context.sendThroughMainEndpoint(notice);
}

} // namespace VoObjects::Hopline
