// Echo requests to several applications at once, answered within one deadline.
#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <memory>

namespace VoObjects::Hopline {

namespace {

// The longest a look at the stream waits while someone else needs the waiting thread.
constexpr std::chrono::milliseconds kServingSlice(10);

// The questions to one target, asked one after another through one stream.
class TargetQuestions {
public:
    explicit TargetQuestions(const SoString& endpoint) : endpoint_(endpoint) {}

    const SoString& endpoint() const { return endpoint_; }
    void add(CommandQuestion& question) { questions_.push_back(&question); }
    bool isWaiting() const { return asked_ < questions_.size(); }
    EchoClock::time_point until() const { return until_; }

    // Writes the next question that needs an answer from the target; questions answered
    // without one (the target is not running, a question without time-out) are answered on
    // the way. A write that fails is tried again at the next call, within the same time.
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
            written_ = stream.send(endpoint_, text_);
            if (question.timeoutSeconds <= 0) {
                finish(SoString(written_ ? kNoError : kUndefined));
                continue;
            }
            return;
        }
    }

    // Takes `reply` when it is this target's answer to the question out; true when taken.
    bool take(const Message& reply, BaseInterAppStream& stream, int32_t serial,
              EchoClock::time_point deadline) {
        if (!isWaiting() || !written_ || !isSameEndpointName(reply.sender, endpoint_)) {
            return false;
        }
        finish(answerOf(reply));
        askNext(stream, serial, deadline);
        return true;
    }

    // Gives up on the question out once its time has passed; true when it was written and
    // so its answer may still come.
    bool expire(BaseInterAppStream& stream, int32_t serial, EchoClock::time_point deadline) {
        if (!isWaiting() || EchoClock::now() < until_) {
            return false;
        }
        if (!written_) {
            finish(SoString(kUndefined));
            askNext(stream, serial, deadline);
            return false;
        }
        // A late answer could be taken for the next question's: the rest stays unasked.
        for (; asked_ < questions_.size(); ++asked_) {
            questions_[asked_]->answer.assign(kTimeoutWord);
        }
        return true;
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
    const EchoClock::time_point start = EchoClock::now();
    const EchoClock::time_point deadline = echoDeadline(longest);
    std::shared_ptr<InterAppStream> stream = sharedStream();
    std::unique_lock<std::timed_mutex> turn;
    // A stream retired while this waited for its turn is left for its successor.
    while (stream != nullptr && stream->isOpen() && takeTurn(*stream, deadline, turn) &&
           stream->isRetired()) {
        turn.unlock();
        stream = sharedStream();
    }
    if (!turn.owns_lock() || !discardStale(*stream, deadline)) {
        answerRestWith(questions, kTimeoutWord);
        return;
    }

    for (TargetQuestions& target : targets) {
        target.askNext(*stream, serial, deadline);
    }
    bool unanswered = false;
    for (;;) {
        EchoClock::time_point next = EchoClock::time_point::max();
        for (TargetQuestions& target : targets) {
            unanswered = target.expire(*stream, serial, deadline) || unanswered;
            target.retryWrite(*stream, serial, deadline);
            if (target.isWaiting()) {
                next = std::min(next, target.until());
            }
        }
        if (next == EchoClock::time_point::max()) {
            break;
        }
        std::chrono::milliseconds wait = std::max(timeLeft(next), std::chrono::milliseconds(1));
        if (whileWaiting) {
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
    if (unanswered) {
        retireSharedStream(*stream, std::chrono::ceil<std::chrono::seconds>(deadline - start));
    }
}

} // namespace VoObjects::Hopline
