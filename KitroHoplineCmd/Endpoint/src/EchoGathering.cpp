// Echo requests to several applications at once, answered within one deadline.
#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "Transport/OwedReplies.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <memory>

namespace VoObjects::Hopline {

namespace {

// The longest a look at the stream waits while someone else needs the waiting thread.
constexpr std::chrono::milliseconds kServingSlice(10);

// The questions to one target, asked one after another through one stream. While the target
// owes a reply on that stream, or on the most streams it may owe on, it is asked nothing until
// one of those debts has ended.
class TargetQuestions {
public:
    explicit TargetQuestions(const SoString& endpoint) : endpoint_(endpoint) {}

    const SoString& endpoint() const { return endpoint_; }
    void add(CommandQuestion& question) { questions_.push_back(&question); }
    bool isWaiting() const { return asked_ < questions_.size(); }
    // Waiting for a debt of the target to end before its next question goes out.
    bool isHeld() const { return isWaiting() && held_; }
    EchoClock::time_point until() const { return until_; }

    // Writes the next question that needs an answer from the target; questions answered
    // without one (the target is not running, a question without time-out) are answered on
    // the way. A write that fails, or waits for a debt to end, is tried again at the next
    // call, within the same time. A question whose answer comes is owed it from before its
    // write, also when it has no time-out to wait for it in.
    void askNext(const std::shared_ptr<InterAppStream>& stream, int32_t serial,
                 EchoClock::time_point deadline) {
        while (isWaiting()) {
            CommandQuestion& question = *questions_[asked_];
            if (text_.isEmpty()) {
                Message request;
                request.sender = stream->name();
                request.target = endpoint_;
                request.type.assign("ping");
                request.serial = serial;
                request.timeout = question.timeoutSeconds;
                request.setHeader("ECHO_REQUEST", question.command.isEmpty()
                                                      ? "ECHO_REQUEST"
                                                      : question.command.data());
                request.body = question.body;
                const SoString refusal = refusalOrText(request, *stream, text_);
                if (!refusal.isEmpty()) {
                    finish(refusal);
                    continue;
                }
                until_ = std::min(echoDeadline(question.timeoutSeconds), deadline);
            }
            noted_ = isAnswerExpected(question.command);
            held_ = !(noted_ ? noteOwedReply(stream, endpoint_) : mayAsk(*stream, endpoint_));
            if (held_ && question.timeoutSeconds <= 0) {
                // No time to wait for a debt to end in: not written.
                held_ = false;
                finish(SoString(kUndefined));
                continue;
            }
            if (held_) {
                return;
            }
            written_ = stream->send(endpoint_, text_);
            noteWrite(*stream, endpoint_, noted_, written_);
            if (question.timeoutSeconds <= 0) {
                finish(SoString(written_ ? kNoError : kUndefined));
                continue;
            }
            return;
        }
    }

    // Takes `reply` when it is this target's (`paid`: it paid what the target owed on the
    // stream): the answer to the question out, unless that question is owed nothing and the
    // reply paid an earlier one's debt. True when it is the target's.
    bool take(const Message& reply, bool paid, const std::shared_ptr<InterAppStream>& stream,
              int32_t serial, EchoClock::time_point deadline) {
        if (!isSameEndpointName(reply.sender, endpoint_)) {
            return false;
        }
        if (isWaiting() && written_ && (noted_ || !paid)) {
            finish(answerOf(reply));
            askNext(stream, serial, deadline);
        }
        return true;
    }

    // Gives up on the question out once its time has passed; its answer may still come.
    void expire(const std::shared_ptr<InterAppStream>& stream, int32_t serial,
                EchoClock::time_point deadline) {
        if (!isWaiting() || EchoClock::now() < until_) {
            return;
        }
        if ((!written_ && !held_) || (written_ && !noted_)) {
            // Never written, or written without an answer to come: the next one may be asked.
            finish(SoString(written_ ? kTimeoutWord : kUndefined));
            askNext(stream, serial, deadline);
            return;
        }
        // The target owes its answer or could not be asked in time: the rest stays unasked.
        for (; asked_ < questions_.size(); ++asked_) {
            questions_[asked_]->answer.assign(kTimeoutWord);
        }
    }

    void retryWrite(const std::shared_ptr<InterAppStream>& stream, int32_t serial,
                    EchoClock::time_point deadline) {
        if (isWaiting() && !written_) {
            askNext(stream, serial, deadline);
        }
    }

private:
    void finish(const SoString& answer) {
        questions_[asked_++]->answer = answer;
        written_ = false;
        noted_ = false;
        text_ = SoString();
    }

    SoString endpoint_;
    std::vector<CommandQuestion*> questions_;
    size_t asked_ = 0;
    bool written_ = false;
    // The question out is owed its answer.
    bool noted_ = false;
    bool held_ = false;
    SoString text_;
    EchoClock::time_point until_;
};

// The questions without answer, grouped by the command endpoint of their target; a target
// without one is answered "INVALIDSPEC". `longest` is the longest time-out among them.
std::vector<TargetQuestions> groupByTarget(std::vector<CommandQuestion>& questions,
                                           int64_t& longest) {
    std::vector<TargetQuestions> targets;
    longest = 0;
    for (CommandQuestion& question : questions) {
        if (!question.answer.isEmpty()) {
            continue;
        }
        const SoString endpoint = threadEndpointName(question.target.data());
        if (endpoint.isEmpty()) {
            question.answer.assign(kInvalidSpec);
            continue;
        }
        auto found = std::find_if(targets.begin(), targets.end(), [&](const TargetQuestions& t) {
            return isSameEndpointName(t.endpoint(), endpoint);
        });
        if (found == targets.end()) {
            found = targets.insert(targets.end(), TargetQuestions(endpoint));
        }
        found->add(question);
        longest = std::max(longest, question.timeoutSeconds);
    }
    return targets;
}

void answerRestWith(std::vector<CommandQuestion>& questions, const char* word) {
    for (CommandQuestion& question : questions) {
        if (question.answer.isEmpty()) {
            question.answer.assign(word);
        }
    }
}

} // namespace

void gatherEchoes(std::vector<CommandQuestion>& questions, int32_t serial,
                  const std::function<void()>& whileWaiting) {
    int64_t longest = 0;
    std::vector<TargetQuestions> targets = groupByTarget(questions, longest);
    if (targets.empty()) {
        return;
    }
    const EchoClock::time_point deadline = echoDeadline(longest);
    std::unique_lock<std::timed_mutex> turn;
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    if (stream == nullptr || !stream->isOpen() || !takeTurn(*stream, deadline, turn) ||
        !discardStale(*stream, deadline)) {
        answerRestWith(questions, kTimeoutWord);
        return;
    }

    for (TargetQuestions& target : targets) {
        target.askNext(stream, serial, deadline);
    }
    for (;;) {
        EchoClock::time_point next = EchoClock::time_point::max();
        bool held = false;
        for (TargetQuestions& target : targets) {
            target.expire(stream, serial, deadline);
            held = held || target.isHeld();
        }
        if (held) {
            settleReplies(stream.get());
        }
        for (TargetQuestions& target : targets) {
            target.retryWrite(stream, serial, deadline);
            if (target.isWaiting()) {
                next = std::min(next, target.until());
            }
        }
        if (next == EchoClock::time_point::max()) {
            break;
        }
        std::chrono::milliseconds wait = std::max(timeLeft(next), std::chrono::milliseconds(1));
        if (whileWaiting || held) {
            wait = std::min(wait, kServingSlice);
        }
        Message reply;
        bool paid = false;
        if (stream->waitForData(wait) && readReply(*stream, reply, paid) && !reply.isRejected()) {
            for (TargetQuestions& target : targets) {
                if (target.take(reply, paid, stream, serial, deadline)) {
                    break;
                }
            }
        }
        if (whileWaiting) {
            whileWaiting();
        }
    }
}

} // namespace VoObjects::Hopline
