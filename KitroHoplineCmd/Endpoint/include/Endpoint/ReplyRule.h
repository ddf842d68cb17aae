// Which block read from a reply stream answers which question: the one place that decides it.
//
// A reply names no question, only its sender. What the asker can rely on is how a pump thread
// answers: it handles its mailbox in arrival order and sends each answer as one block to the
// question's sender name, carrying the question's body back; "DIAGNOSTICS" and "INFO" it puts
// off and answers later, in their own order, with "SEE BODY"; an answer finding the asker's
// mailbox full is lost, and some questions get none. So:
//
// - Conversations. Per reply stream and target (an endpoint name) there is one conversation; a
//   block read from the stream belongs to the conversation of its sender, and one reader at a
//   time reads a stream and routes each block. Conversations with different targets go on at
//   once and never wait for each other.
// - One question out. A conversation has at most one question out that expects an answer, and
//   one put-off question ("DIAGNOSTICS", "INFO") beside it; other askers of that target take
//   turns. A plain block answers the question out only while nothing written before it may
//   still be answered; a "SEE BODY" block answers the put-off question out only when no
//   earlier put-off question is owed. Order and credit are decided under one lock: where a
//   write succeeds and where a block is read.
// - Debts and fences. A question that goes unanswered within its time leaves its conversation
//   uncertain: its answer may still come, and nothing can tell it from the next one's. The
//   conversation then writes a fence: a question of its own, the empty command with a body
//   of its own making ("REPLY-FENCE " and 16 hex digits), whose answer carries that body back.
//   The fence's answer proves that the target has handled everything written before it, so
//   whatever is still unanswered never will be: the debt ends there, and only then is a
//   question written again. The clock never ends such a debt; it only lets one more fence out
//   (a fence's answer may be lost too): one a second while at most kMostFencesOut are out,
//   then one per owedReplyAge. A put-off question that goes unanswered is owed until its
//   "SEE BODY" comes, or until its endpoint is gone (nobody holds the target's name, or another
//   opening of it does) and a later look has emptied the stream; or, as no fence reaches past
//   a put-off request that was read and then pushed out of the target's list, until
//   owedReplyAge after a fence's answer showed that the target read it. A target that reads
//   nothing (a stopped one) never starts that age.
// - Questions that expect nothing (see isAnswerExpected) are written at once, take no turn
//   and leave no debt.
// - Sends without a time-out are written at once whatever the target owes, through a further
//   reply name of the process that no question waits on (opened on first need), so their
//   answers never meet a waited question's and never fill its mailbox. Without a free name
//   they go through the stream itself, and leave their conversation uncertain.
// - Notes. What may still come to a reply name (the targets with a debt or a question out) is
//   kept in the note beside the name (platform/Mailslot.h), written before each question goes
//   out. Whoever holds the name next, another process or this one after terminate and init,
//   starts those conversations uncertain, so it fences before it asks.
// - Bounds: two reply names per process (the shared stream and the further one); at most
//   kMostConversations conversations with something owed per stream (a question to one more
//   target waits, and ends "Timeout"; a send without time-out to it is not written:
//   "UNDEFINED"). Where the rule cannot decide, the caller gets "Timeout", never a guess.
#pragma once

#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/SoString.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace VoObjects::Hopline {

using EchoClock = std::chrono::steady_clock;

// What a question expects back from a pump thread.
enum class Expected {
    // One answer, in the order of the target's mailbox.
    Answer,
    // A put-off answer ("SEE BODY"), in the order of the target's put-off requests.
    PutOffAnswer,
    // No answer at all.
    Nothing,
};

// What `question` (an echo request) expects back.
Expected expectedOf(const Message& question);

// The most fences out past a debt before the next one waits for owedReplyAge.
inline constexpr size_t kMostFencesOut = 3;
// The most conversations of one stream that hold something owed.
inline constexpr size_t kMostConversations = 256;

// How long after its request was shown read a put-off debt ends, and after which one more fence
// may go out past a debt: 60 seconds unless a test set another.
std::chrono::milliseconds owedReplyAge();
void setOwedReplyAge(std::chrono::milliseconds age);

namespace detail {
struct Asked;
}

// One question on its way through a reply stream, from its write to its answer.
class Question {
public:
    // `text` is the question's wire text (its sender is `stream`'s name), `target` the endpoint
    // it is written to. The stream outlives the question.
    Question(BaseInterAppStream& stream, const SoString& target, const SoString& text,
             Expected expected, EchoClock::time_point deadline);
    // Gives the question up when it has no result yet: what it is owed stays owed.
    ~Question();
    Question(const Question&) = delete;
    Question& operator=(const Question&) = delete;

    // Writes the question, or what its conversation needs first, when it may; never waits.
    // True once the question has its result.
    bool advance();
    // The answer; "Timeout" when none came in time (also when it could not be asked in time);
    // "UNDEFINED" when no write succeeded in time.
    const SoString& result() const;

private:
    BaseInterAppStream& stream_;
    std::shared_ptr<detail::Asked> asked_;
};

// Waits until `until` at most for news of the questions on `stream`: the thread that finds
// nobody reading reads what arrives and routes it; the others wait for its news.
void awaitReplies(BaseInterAppStream& stream, EchoClock::time_point until);

// Writes `message` (an echo request without time-out) through `stream`'s further reply stream
// when `further` is set and a name is free for one, otherwise through `stream`, as that
// stream's sender: "NOERROR" when written, "UNDEFINED" when not, "MSGTOSTRINGERROR" when its
// text cannot be made.
SoString sendUnwaited(BaseInterAppStream& stream, const Message& message, bool further);

// The answer a reply carries: its "ECHO_REQUEST" header, or its body when that says "SEE BODY".
SoString answerOf(const Message& reply);

} // namespace VoObjects::Hopline
