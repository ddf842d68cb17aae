// The ordered messages of one endpoint direction, with enqueue, take, expiry and the time-out
// notices that expired messages produce.
#pragma once

#include "Hopline/Message.h"
#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace VoObjects::Hopline {

// The queue owns the messages it holds; a message taken out is owned by the taker. Every
// operation holds the queue's lock; notices and reports to listeners are sent after it is
// released, so a listener may reach this queue again.
class MessageQueue : public SoLockable {
public:
    // A message without a time-out of its own waits this long.
    static constexpr int64_t kDefaultTimeoutSeconds = 600;

    // Told of a message that leaves the queue unheard: dropped by the limit, or expired without
    // a time-out notice to its sender. Called after the queue's lock is released and before the
    // message is deleted.
    using DropListener = std::function<void(const Message& dropped)>;

    // `name` is the owning endpoint's name; empty for an unnamed queue, whose traffic is not
    // reported to listeners. A `perTargetLimit` above 0 bounds the messages held for one target;
    // `onDrop`, when given, hears of each message dropped to keep within it, and of each that
    // expires without a notice.
    explicit MessageQueue(const char* name = nullptr, int32_t perTargetLimit = 0,
                          DropListener onDrop = nullptr);
    ~MessageQueue() override;

    const SoString& name() const { return name_; }
    int32_t count() const;
    // How many messages were dropped to keep a target within the limit.
    uint32_t droppedCount() const;

    // Appends and takes ownership, stamping the time and the default time-out when missing;
    // false (taking nothing) for a null message or one without target or sender. When the
    // message's target then has more messages than the limit, the oldest of them is dropped
    // without a notice (only the drop listener hears of it): a target that never reads must not
    // make the queue grow without end. `textLength`, the length of the text the message was
    // received as (0 for one made here), counts toward queuedTextLength while it is queued.
    bool enqueue(Message* message, size_t textLength = 0);
    // The text lengths given with the queued messages, summed.
    size_t queuedTextLength() const;
    // Removes and returns the next message to process, or null. Expired messages met on the way
    // get their time-out notice (or go to the drop listener) and are deleted; "Ignore" messages
    // matching `serial` (-1, or their received, result or error field) are passed over and stay
    // queued.
    Message* takeNext(int32_t serial);
    // The first message whose target equals `target`, left in the queue; null when none. Valid
    // only while the caller holds the queue's lock.
    Message* findByTarget(const char* target) const;
    // Every expired message gets its time-out notice (or goes to the drop listener) and is
    // deleted.
    void expireAll();
    // Deletes the time-out watches an endpoint addressed to itself for `serial`; returns false.
    bool dropTimeoutWatch(int32_t serial);
    // Deletes the first time-out watch for `serial` stamped `madeAt` that lasts `seconds`, the
    // watch of one message among others sent under that serial (within one second, only its
    // time-out tells them apart); true when there was one.
    bool dropTimeoutWatch(int32_t serial, int64_t madeAt, int64_t seconds);
    // Appends the diagnostics records of the queued messages ("Log" messages only when `out`
    // begins with "/log", the others otherwise); returns how many were described. The records
    // are built from copies, with the queue unlocked.
    int32_t describe(SoString& out, const char* basePath) const;

    // Sends the notice `word` to the sender of the expired `message` when it asked for it;
    // false when it did not, when its sender detects time-outs itself, or when the process has
    // no main endpoint.
    static bool timeoutNotice(const Message& message, const char* word, const SoString& queueName);

private:
    void sendNoticesAndDelete(SoVector<Message>& expired) const;
    void report(const Message& message, const char* note) const;
    // Every change of the list goes through these two, which keep the per-target counts.
    void append(Message* message, size_t textLength);
    // Takes out the message at `index`; its text length goes to `textLength` when given.
    Message* removeAt(int32_t index, size_t* textLength = nullptr);
    // With the lock held: takes out the oldest message of `target` when it has more than the
    // limit; null otherwise.
    Message* takeOverLimit(const SoString& target);

    SoVector<Message> messages_;      // the oldest first
    std::vector<size_t> textLengths_; // of messages_, in the same order
    size_t queuedText_ = 0;
    SoString name_;
    int32_t perTargetLimit_;
    DropListener onDrop_;
    std::unordered_map<std::string, int32_t> queuedPerTarget_; // kept only with a limit
    uint32_t dropped_ = 0;
};

} // namespace VoObjects::Hopline
