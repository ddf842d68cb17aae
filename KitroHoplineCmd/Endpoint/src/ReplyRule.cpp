// The reply rule: questions, fences and the routing of each block read from a reply stream.
#include "Endpoint/ReplyRule.h"

#include "ReplyRecord.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "Transport/SendWait.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace VoObjects::Hopline {

namespace {

using detail::Asked;
using detail::Conversation;
using detail::Fence;
using detail::StreamConversations;

constexpr std::chrono::milliseconds kDefaultOwedReplyAge(60000);
// The longest one thread reads a stream before another waiting thread may; also how often a
// waiting question looks again whether it may be written.
constexpr std::chrono::milliseconds kReadSlice(20);
// The most blocks one look reads: a peer that floods the stream cannot hold the reader.
constexpr int kMostBlocksPerLook = 32;
// A look that finds this many blocks found the mailbox about full (the system keeps some ten
// per name): answers may have been lost, fences' among them.
constexpr int kCrowdedLook = 8;
// How soon another fence may follow one whose answer has not come.
constexpr std::chrono::milliseconds kFenceRetry(1000);
// The most fences a conversation remembers; the answer to one forgotten is only dropped.
constexpr size_t kMostFenceRecords = 8;
constexpr const char* kFenceBodyPrefix = "REPLY-FENCE ";
constexpr const char* kSeeBody = "SEE BODY";

std::atomic<std::chrono::milliseconds::rep> owedAge{kDefaultOwedReplyAge.count()};

std::string keyOf(const SoString& name) {
    return std::string(name.data(), static_cast<size_t>(name.length()));
}

StreamConversations& recordOf(BaseInterAppStream& stream) {
    return static_cast<StreamConversations&>(stream.record([&stream] {
        auto record = std::make_unique<StreamConversations>();
        detail::startFromNote(*record, stream.heldNote(), [&stream](const std::string& target) {
            return !stream.isNameFree(target.c_str(), stream.isFlat());
        });
        return record;
    }));
}

// Keeps the note with the stream's name whenever what it may be owed changed.
void updateNote(BaseInterAppStream& stream, StreamConversations& record) {
    std::string note = detail::noteOf(record);
    if (note != record.keptNote) {
        stream.keepNote(note);
        record.keptNote = std::move(note);
    }
}

// One write that never waits for room: it happens under the record's lock, where the order of
// writes and reads is decided.
bool writeNow(BaseInterAppStream& stream, const SoString& target, const SoString& text) {
    NoSendWait noWait;
    return stream.send(target, text);
}

uint64_t freshFenceNumber() {
    // Random, so that a fence of this holder is never taken for one of an earlier holder of
    // the name, whose answers may still come.
    thread_local std::mt19937_64 numbers{std::random_device{}()};
    return numbers();
}

SoString fenceText(const BaseInterAppStream& stream, const SoString& target, uint64_t number) {
    Message fence;
    fence.sender = stream.name();
    fence.target = target;
    fence.type.assign("ping");
    fence.serial = static_cast<int32_t>(number & 0x7fffffff);
    fence.timeout = 1;
    // The empty command, which every pump thread answers, copying the body into its answer.
    fence.setHeader("ECHO_REQUEST", "ECHO_REQUEST");
    char body[40];
    std::snprintf(body, sizeof body, "%s%016" PRIx64, kFenceBodyPrefix, number);
    fence.body.assign(body);
    SoString text;
    return fence.toText(text) ? text : SoString();
}

// The fence number that `reply`'s body carries back, or none.
std::optional<uint64_t> fenceNumberOf(const Message& reply) {
    const SoString& body = reply.body;
    const size_t prefixLength = std::char_traits<char>::length(kFenceBodyPrefix);
    if (static_cast<size_t>(body.length()) != prefixLength + 16 ||
        std::char_traits<char>::compare(body.data(), kFenceBodyPrefix, prefixLength) != 0) {
        return std::nullopt;
    }
    uint64_t number = 0;
    for (const char* digit = body.data() + prefixLength; *digit != '\0'; ++digit) {
        const char c = *digit;
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (value < 0) {
            return std::nullopt;
        }
        number = number << 4 | static_cast<uint64_t>(value);
    }
    return number;
}

// Ends put-off debts whose requests were shown read an age ago: answers that have not come by
// then were pushed out of the target's list, as far as anything can tell.
void endAgedPutOffDebts(Conversation& talk, EchoClock::time_point now) {
    if (talk.putOffOwed > 0 && talk.putOffReadSince && now - *talk.putOffReadSince >= owedReplyAge()) {
        talk.endPutOffDebts();
    }
}

// Marks the put-off debts of `talk` to end after the next look that empties the stream, once
// the endpoint they were written to is gone: nobody holds the target's name, or another opening
// of it does. Whatever the gone endpoint sent has been read by then.
void notePutOffTargetGone(BaseInterAppStream& stream, const StreamConversations& record,
                          const SoString& target, Conversation& talk) {
    if (talk.putOffGoneBeforeLook != 0) {
        return;
    }
    const std::string holder = stream.holderOf(target.data());
    if (stream.isNameFree(target.data(), stream.isFlat()) ||
        (!talk.putOffAskedOf.empty() && !holder.empty() && holder != talk.putOffAskedOf)) {
        talk.putOffGoneBeforeLook = record.looksBegun + 1;
    }
}

// Writes a fence past the conversation's debt when one is due: when none is out past it; a
// second or third once the last has gone unanswered for a second; further ones once per age.
// Fences written before the stream's mailbox was last found crowded may have lost their
// answers there, and do not count.
void writeFenceIfDue(BaseInterAppStream& stream, const StreamConversations& record,
                     const SoString& target, Conversation& talk, EchoClock::time_point now) {
    // A fence is due past a debt that cannot be told apart, and past put-off requests not yet
    // shown to have been read.
    const uint64_t floor =
        std::max(talk.uncertainThrough,
                 talk.putOffOwed > 0 && !talk.putOffReadSince ? talk.putOffOwedThrough : 0);
    if (floor == 0) {
        return;
    }
    const auto isPast = [&](const Fence& fence) { return fence.sequence > floor; };
    if (std::any_of(talk.fences.begin(), talk.fences.end(), isPast)) {
        const auto counted = static_cast<size_t>(
            std::count_if(talk.fences.begin(), talk.fences.end(), [&](const Fence& fence) {
                return isPast(fence) && fence.writtenAt > record.crowdedAt;
            }));
        const EchoClock::duration since = now - talk.fences.back().writtenAt;
        const bool due =
            (counted < kMostFencesOut && since >= kFenceRetry) || since >= owedReplyAge();
        if (!due) {
            return;
        }
    }
    const uint64_t number = freshFenceNumber();
    const SoString text = fenceText(stream, target, number);
    if (text.isEmpty() || !writeNow(stream, target, text)) {
        return;
    }
    talk.fences.push_back({number, ++talk.lastWrite, now});
    while (talk.fences.size() > kMostFenceRecords) {
        talk.fences.pop_front();
    }
}

void finish(Asked& asked, const SoString& result) {
    asked.done = true;
    asked.result = result;
}

// Credits a fence's answer: everything written before that fence has been handled.
void creditFence(Conversation& talk, uint64_t number) {
    const auto fence = std::find_if(talk.fences.begin(), talk.fences.end(),
                                    [&](const Fence& out) { return out.number == number; });
    if (fence == talk.fences.end()) {
        return;
    }
    if (fence->sequence > talk.uncertainThrough) {
        talk.uncertainThrough = 0;
    }
    if (talk.putOffOwed > 0 && !talk.putOffReadSince && fence->sequence > talk.putOffOwedThrough) {
        talk.putOffReadSince = EchoClock::now();
    }
    talk.fences.erase(talk.fences.begin(), fence + 1);
}

void creditPutOff(Conversation& talk, const Message& reply) {
    if (talk.putOffOwed > 0) {
        // The answer to a put-off question owed, which came before any later one.
        if (--talk.putOffOwed == 0) {
            talk.endPutOffDebts();
        }
    } else if (talk.putOffOut != nullptr && talk.putOffOut->written) {
        finish(*talk.putOffOut, answerOf(reply));
        talk.putOffOut.reset();
    }
}

// Gives `block` to the conversation of its sender; a block that nothing can claim is dropped.
void route(StreamConversations& record, const Message& block) {
    if (block.isRejected() || block.sender.isEmpty()) {
        return;
    }
    const auto found = record.conversations.find(keyOf(block.sender));
    if (found == record.conversations.end()) {
        return;
    }
    Conversation& talk = found->second;
    if (block.header("ECHO_REQUEST") == kSeeBody) {
        creditPutOff(talk, block);
    } else if (const std::optional<uint64_t> number = fenceNumberOf(block)) {
        creditFence(talk, *number);
    } else if (talk.uncertainThrough == 0 && talk.out != nullptr && talk.out->written) {
        finish(*talk.out, answerOf(block));
        talk.out.reset();
    }
    if (talk.isIdle() && talk.waiting.empty()) {
        record.conversations.erase(found);
    }
}

// Ends `asked` when its time is up: a question out leaves its debt, and a fence goes out past
// it at once, so that the target is free again as soon as it answers.
void giveUp(BaseInterAppStream& stream, StreamConversations& record, Asked& asked,
            EchoClock::time_point now) {
    finish(asked, SoString(asked.written || !asked.attempted ? kTimeoutWord : kUndefined));
    const auto found = record.conversations.find(keyOf(asked.target));
    if (found == record.conversations.end()) {
        return;
    }
    Conversation& talk = found->second;
    talk.waiting.erase(std::remove(talk.waiting.begin(), talk.waiting.end(), &asked),
                       talk.waiting.end());
    if (talk.out.get() == &asked) {
        talk.out.reset();
        talk.uncertainThrough = std::max(talk.uncertainThrough, asked.sequence);
        writeFenceIfDue(stream, record, asked.target, talk, now);
    } else if (talk.putOffOut.get() == &asked) {
        talk.putOffOut.reset();
        talk.owePutOff(asked.sequence, asked.holder);
        writeFenceIfDue(stream, record, asked.target, talk, now);
    }
    if (talk.isIdle() && talk.waiting.empty()) {
        record.conversations.erase(found);
    }
    updateNote(stream, record);
}

// Ends look number `look`, which read `read` blocks: notes a mailbox found about full, and,
// when the look left the stream empty, ends what was owed by endpoints found gone before it
// began (all they sent has been read): their put-off debts, and the conversations nobody waits
// on.
void endLook(BaseInterAppStream& stream, StreamConversations& record, uint64_t look, int read) {
    if (read >= kCrowdedLook) {
        record.crowdedAt = EchoClock::now();
    }
    if (stream.hasData()) {
        return;
    }
    for (auto entry = record.conversations.begin(); entry != record.conversations.end();) {
        Conversation& talk = entry->second;
        if (talk.putOffGoneBeforeLook != 0 && talk.putOffGoneBeforeLook <= look) {
            talk.endPutOffDebts();
        }
        const bool ended = ((talk.goneBeforeLook != 0 && talk.goneBeforeLook <= look) ||
                            talk.isIdle()) &&
                           talk.out == nullptr && talk.putOffOut == nullptr &&
                           talk.waiting.empty();
        entry = ended ? record.conversations.erase(entry) : std::next(entry);
    }
}

// Routes what reached the stream before a question is written, when no other thread is reading
// it: a block that came before the question cannot be its answer.
void routeArrived(BaseInterAppStream& stream, StreamConversations& record) {
    if (record.reading) {
        return;
    }
    const uint64_t look = ++record.looksBegun;
    int read = 0;
    for (; read < kMostBlocksPerLook && stream.hasData() && stream.receive(); ++read) {
        Message block;
        block.parse(stream.takeReceived().data());
        route(record, block);
    }
    endLook(stream, record, look, read);
}

// Marks the conversations whose targets' names nobody holds: they end once a later look has
// emptied the stream (endLook).
void markGoneTargets(BaseInterAppStream& stream, StreamConversations& record) {
    for (auto& [target, talk] : record.conversations) {
        if (talk.goneBeforeLook == 0 && stream.isNameFree(target.c_str(), stream.isFlat())) {
            talk.goneBeforeLook = record.looksBegun + 1;
        }
    }
}

// The conversation with `target`, made when there is room for one more.
Conversation* conversationWith(BaseInterAppStream& stream, StreamConversations& record,
                               const SoString& target) {
    const std::string key = keyOf(target);
    const auto found = record.conversations.find(key);
    if (found != record.conversations.end()) {
        return &found->second;
    }
    if (record.conversations.size() >= kMostConversations) {
        // The asker waits: the next look that empties the stream ends those that are gone.
        markGoneTargets(stream, record);
        return nullptr;
    }
    return &record.conversations[key];
}

// Writes the question when its conversation lets it: an answer is expected only while nothing
// older may be answered instead, and askers of one target take turns in the order they came.
void tryWrite(BaseInterAppStream& stream, StreamConversations& record,
              const std::shared_ptr<Asked>& asked, EchoClock::time_point now) {
    if (asked->expected == Expected::Nothing) {
        asked->attempted = true;
        asked->written = writeNow(stream, asked->target, asked->text);
        return;
    }
    Conversation* talk = conversationWith(stream, record, asked->target);
    if (talk == nullptr) {
        return;
    }
    if (std::find(talk->waiting.begin(), talk->waiting.end(), asked.get()) == talk->waiting.end()) {
        talk->waiting.push_back(asked.get());
    }
    if (asked->expected == Expected::PutOffAnswer) {
        endAgedPutOffDebts(*talk, now);
        if (talk->putOffOwed > 0) {
            notePutOffTargetGone(stream, record, asked->target, *talk);
            writeFenceIfDue(stream, record, asked->target, *talk, now);
        }
        if (talk->owesPutOff()) {
            return;
        }
    } else {
        if (talk->out != nullptr) {
            return;
        }
        if (talk->uncertainThrough != 0) {
            writeFenceIfDue(stream, record, asked->target, *talk, now);
            return;
        }
    }
    // Put-off questions keep no turn order among themselves beyond one out at a time.
    const bool first = asked->expected == Expected::PutOffAnswer ||
                       std::find_if(talk->waiting.begin(), talk->waiting.end(), [](Asked* waiter) {
                           return waiter->expected == Expected::Answer;
                       }) == std::find(talk->waiting.begin(), talk->waiting.end(), asked.get());
    if (!first) {
        return;
    }
    routeArrived(stream, record);
    std::shared_ptr<Asked>& slot =
        asked->expected == Expected::PutOffAnswer ? talk->putOffOut : talk->out;
    // Noted before the write: a holder that dies after it leaves the debt to the next one.
    slot = asked;
    asked->holder = stream.holderOf(asked->target.data());
    updateNote(stream, record);
    asked->attempted = true;
    if (writeNow(stream, asked->target, asked->text)) {
        asked->written = true;
        asked->sequence = ++talk->lastWrite;
        talk->waiting.erase(std::remove(talk->waiting.begin(), talk->waiting.end(), asked.get()),
                            talk->waiting.end());
    } else {
        slot.reset();
    }
}

} // namespace

Expected expectedOf(const Message& question) {
    const SoString command = question.header("ECHO_REQUEST");
    if (command.isEmpty() || !isAnswerExpected(command)) {
        return Expected::Nothing;
    }
    return command == "DIAGNOSTICS" || command == "INFO" ? Expected::PutOffAnswer
                                                         : Expected::Answer;
}

SoString answerOf(const Message& reply) {
    SoString answer = reply.header("ECHO_REQUEST");
    return answer == kSeeBody ? reply.body : answer;
}

std::chrono::milliseconds owedReplyAge() {
    return std::chrono::milliseconds(owedAge.load());
}

void setOwedReplyAge(std::chrono::milliseconds age) {
    owedAge.store(age.count());
}

Question::Question(BaseInterAppStream& stream, const SoString& target, const SoString& text,
                   Expected expected, EchoClock::time_point deadline)
    : stream_(stream), asked_(std::make_shared<Asked>()) {
    asked_->target = target;
    asked_->text = text;
    asked_->expected = expected;
    asked_->deadline = deadline;
}

Question::~Question() {
    StreamConversations& record = recordOf(stream_);
    std::lock_guard<std::mutex> guard(record.guard);
    if (!asked_->done) {
        giveUp(stream_, record, *asked_, EchoClock::now());
        record.news.notify_all();
    }
}

bool Question::advance() {
    StreamConversations& record = recordOf(stream_);
    std::lock_guard<std::mutex> guard(record.guard);
    if (asked_->done) {
        return true;
    }
    const EchoClock::time_point now = EchoClock::now();
    if (now >= asked_->deadline) {
        giveUp(stream_, record, *asked_, now);
        record.news.notify_all();
        return true;
    }
    if (!asked_->written) {
        tryWrite(stream_, record, asked_, now);
    }
    return asked_->done;
}

const SoString& Question::result() const {
    // Set once, under the record's lock, before `done`; read by the asker after advance said so.
    return asked_->result;
}

void awaitReplies(BaseInterAppStream& stream, EchoClock::time_point until) {
    StreamConversations& record = recordOf(stream);
    std::unique_lock<std::mutex> lock(record.guard);
    const auto slice = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(until - EchoClock::now()),
                                  std::chrono::milliseconds(0), kReadSlice);
    if (record.reading) {
        // Waited for on the system clock, which the thread sanitizer follows.
        record.news.wait_until(lock, std::chrono::system_clock::now() + slice);
        return;
    }
    record.reading = true;
    const uint64_t look = ++record.looksBegun;
    lock.unlock();
    std::vector<Message> blocks;
    if (stream.waitForData(slice)) {
        for (int i = 0; i < kMostBlocksPerLook && stream.receive(); ++i) {
            // One block is one reply: anything after its first message goes with it.
            Message block;
            block.parse(stream.takeReceived().data());
            blocks.push_back(std::move(block));
            if (!stream.hasData()) {
                break;
            }
        }
    }
    lock.lock();
    for (const Message& block : blocks) {
        route(record, block);
    }
    const size_t conversations = record.conversations.size();
    endLook(stream, record, look, static_cast<int>(blocks.size()));
    if (!blocks.empty() || record.conversations.size() != conversations) {
        updateNote(stream, record);
    }
    record.reading = false;
    record.news.notify_all();
}

SoString sendUnwaited(BaseInterAppStream& stream, const Message& message, bool further) {
    const Expected expected = expectedOf(message);
    BaseInterAppStream* through = &stream;
    if (further && expected != Expected::Nothing) {
        StreamConversations& record = recordOf(stream);
        std::lock_guard<std::mutex> guard(record.guard);
        if (record.further == nullptr) {
            record.further = createFurtherReplyStream();
        }
        if (record.further != nullptr) {
            through = record.further.get();
        }
    }
    Message sent = message;
    if (through != &stream) {
        sent.sender = through->name();
    }
    SoString text;
    if (!sent.toText(text)) {
        return SoString(kMsgToStringError);
    }
    if (expected == Expected::Nothing) {
        return SoString(through->send(sent.target, text) ? kNoError : kUndefined);
    }
    StreamConversations& record = recordOf(*through);
    std::lock_guard<std::mutex> guard(record.guard);
    Conversation* talk = conversationWith(*through, record, sent.target);
    if (talk == nullptr) {
        return SoString(kUndefined);
    }
    const EchoClock::time_point now = EchoClock::now();
    endAgedPutOffDebts(*talk, now);
    if (through == &stream) {
        // Behind a question out of its kind, or more put-off answers than are counted, its
        // answer could be taken for a question's: not written, as when the write fails.
        if ((expected == Expected::PutOffAnswer ? talk->putOffOut : talk->out) != nullptr ||
            (expected == Expected::PutOffAnswer && talk->putOffOwed >= detail::kMostPutOffOwed)) {
            return SoString(kUndefined);
        }
    }
    const Conversation before = *talk;
    // Whatever answers it cannot be told from another answer: noted before the write.
    if (expected == Expected::PutOffAnswer) {
        // On the further name no question waits: there the count only tells its next holder,
        // and stops at the most.
        talk->owePutOff(++talk->lastWrite, through->holderOf(sent.target.data()));
    } else {
        talk->uncertainThrough = ++talk->lastWrite;
    }
    updateNote(*through, record);
    if (through->send(sent.target, text)) {
        return SoString(kNoError);
    }
    *talk = before;
    if (talk->isIdle() && talk->waiting.empty()) {
        record.conversations.erase(keyOf(sent.target));
    }
    updateNote(*through, record);
    return SoString(kUndefined);
}

} // namespace VoObjects::Hopline
