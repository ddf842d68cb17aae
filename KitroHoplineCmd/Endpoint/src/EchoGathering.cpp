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
// owes a reply from an earlier request, it is asked nothing until that reply has come.
class TargetQuestions {
public:
    explicit TargetQuestions(const SoString& endpoint) : endpoint_(endpoint) {}

    const SoString& endpoint() const { return endpoint_; }
    void add(CommandQuestion& question) { questions_.push_back(&question); }
    bool isWaiting() const { return asked_ < questions_.size(); }
    // Waiting for the target to pay a reply it owes before its next question goes out.
    bool isHeld() const { return isWaiting() && held_; }
    EchoClock::time_point until() const { return until_; }
    // The replies the target owes once the gathering ends: those of questions without
    // time-out, and that of a question that went unanswered.
    std::vector<SoString> owedReplies() const {
        return std::vector<SoString>(staleReplies_ + (unanswered_ ? 1 : 0), endpoint_);
    }

    // Writes the next question that needs an answer from the target; questions answered
    // without one (the target is not running, a question without time-out) are answered on
    // the way. A write that fails, or waits for an owed reply, is tried again at the next
    // call, within the same time.
    void askNext(BaseInterAppStream& stream, int32_t serial, EchoClock::time_point deadline) {
        while (isWaiting()) {
            CommandQuestion& question = *questions_[asked_];
            if (text_.isEmpty()) {
                Message request;
                request.sender = stream.name();
                request.target = endpoint_;
                request.type.assign("ping");
                request.serial = serial;
                request.timeout = question.timeoutSeconds;
                request.setHeader("ECHO_REQUEST", question.command.isEmpty()
                                                      ? "ECHO_REQUEST"
                                                      : question.command.data());
                request.body = question.body;
                const SoString refusal = refusalOrText(request, stream, text_);
                if (!refusal.isEmpty()) {
                    finish(refusal);
                    continue;
                }
                until_ = std::min(echoDeadline(question.timeoutSeconds), deadline);
            }
            held_ = owesReply(endpoint_);
            if (held_ && question.timeoutSeconds <= 0) {
                // No time to wait for the owed reply in: not written.
                held_ = false;
                finish(SoString(kUndefined));
                continue;
            }
            if (held_) {
                return;
            }
            written_ = stream.send(endpoint_, text_);
            if (question.timeoutSeconds <= 0) {
                // Its reply comes all the same, ahead of the next question's answer.
                staleReplies_ += written_ && isAnsweredCommand(question.command) ? 1 : 0;
                finish(SoString(written_ ? kNoError : kUndefined));
                continue;
            }
            return;
        }
    }

    // Takes `reply` when it is this target's: a reply owed for a question without time-out
    // is dropped, the next one is the answer to the question out; true when taken.
    bool take(const Message& reply, BaseInterAppStream& stream, int32_t serial,
              EchoClock::time_point deadline) {
        if (!isSameEndpointName(reply.sender, endpoint_)) {
            return false;
        }
        if (staleReplies_ > 0) {
            --staleReplies_;
            return true;
        }
        if (!isWaiting() || !written_) {
            return false;
        }
        finish(answerOf(reply));
        askNext(stream, serial, deadline);
        return true;
    }

    // Gives up on the question out once its time has passed; its answer may still come.
    void expire(BaseInterAppStream& stream, int32_t serial, EchoClock::time_point deadline) {
        if (!isWaiting() || EchoClock::now() < until_) {
            return;
        }
        if (!written_ && !held_) {
            finish(SoString(kUndefined));
            askNext(stream, serial, deadline);
            return;
        }
        unanswered_ = written_ && isAnsweredCommand(questions_[asked_]->command);
        // A late answer could be taken for the next question's: the rest stays unasked.
        for (; asked_ < questions_.size(); ++asked_) {
            questions_[asked_]->answer.assign(kTimeoutWord);
        }
    }

    void retryWrite(BaseInterAppStream& stream, int32_t serial, EchoClock::time_point deadline) {
        if (isWaiting() && !written_) {
            askNext(stream, serial, deadline);
        }
    }

private:
    void finish(const SoString& answer) {
        questions_[asked_++]->answer = answer;
        written_ = false;
        text_ = SoString();
    }

    SoString endpoint_;
    std::vector<CommandQuestion*> questions_;
    size_t asked_ = 0;
    bool written_ = false;
    bool held_ = false;
    SoString text_;
    EchoClock::time_point until_;
    size_t staleReplies_ = 0;
    bool unanswered_ = false;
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
    const std::shared_ptr<InterAppStream> stream = takeCleanTurn(SoString(), deadline, turn);
    if (stream == nullptr || !discardStale(*stream, deadline)) {
        answerRestWith(questions, kTimeoutWord);
        return;
    }

    for (TargetQuestions& target : targets) {
        target.askNext(*stream, serial, deadline);
    }
    for (;;) {
        EchoClock::time_point next = EchoClock::time_point::max();
        bool held = false;
        for (TargetQuestions& target : targets) {
            target.expire(*stream, serial, deadline);
            held = held || target.isHeld();
        }
        if (held) {
            settleReplies();
        }
        for (TargetQuestions& target : targets) {
            target.retryWrite(*stream, serial, deadline);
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
        if (stream->waitForData(wait) && stream->receive()) {
            // One block is one reply; anything after its first message is dropped with it.
            const SoString block = stream->takeReceived();
            Message reply;
            reply.parse(block.data());
            for (TargetQuestions& target : targets) {
                if (!reply.isRejected() && target.take(reply, *stream, serial, deadline)) {
                    break;
                }
            }
        }
        if (whileWaiting) {
            whileWaiting();
        }
    }
    std::vector<SoString> owed;
    for (const TargetQuestions& target : targets) {
        const std::vector<SoString> replies = target.owedReplies();
        owed.insert(owed.end(), replies.begin(), replies.end());
    }
    noteOwedReplies(stream, owed);
}

} // namespace VoObjects::Hopline
