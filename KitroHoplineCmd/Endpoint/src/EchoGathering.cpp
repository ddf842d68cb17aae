// Echo requests to several applications at once, answered within one deadline.
#include "Endpoint/EchoRequest.h"

#include "EchoConversation.h"

#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <memory>

namespace VoObjects::Hopline {

namespace {

// The longest a look at the stream waits while someone else needs the waiting thread.
constexpr std::chrono::milliseconds kServingSlice(10);

// The questions to one target, asked one after another through the shared stream, each
// within its own time-out.
class TargetQuestions {
public:
    explicit TargetQuestions(const SoString& endpoint) : endpoint_(endpoint) {}

    const SoString& endpoint() const { return endpoint_; }
    void add(CommandQuestion& question) { questions_.push_back(&question); }
    bool isWaiting() const { return next_ < questions_.size() || current_ != nullptr; }
    EchoClock::time_point until() const { return until_; }

    // Moves the target's questions on: writes the next one when it may, takes the result of
    // the one out, and answers on the way those that need no conversation (the target is not
    // running, a question without time-out).
    void advance(BaseInterAppStream& stream, int32_t serial, EchoClock::time_point deadline) {
        for (;;) {
            if (current_ != nullptr) {
                if (!current_->advance()) {
                    return;
                }
                finishCurrent();
                continue;
            }
            if (next_ >= questions_.size()) {
                return;
            }
            CommandQuestion& question = *questions_[next_];
            Message request = requestFor(question, stream, serial);
            SoString text;
            const SoString refusal = refusalOrText(request, stream, text);
            if (!refusal.isEmpty()) {
                answer(refusal);
            } else if (question.timeoutSeconds <= 0) {
                answer(sendUnwaited(stream, request, true));
            } else {
                expected_ = expectedOf(request);
                until_ = std::min(echoDeadline(question.timeoutSeconds), deadline);
                current_ = std::make_unique<Question>(stream, endpoint_, text, expected_, until_);
            }
        }
    }

private:
    Message requestFor(const CommandQuestion& question, const BaseInterAppStream& stream,
                       int32_t serial) const {
        Message request;
        request.sender = stream.name();
        request.target = endpoint_;
        request.type.assign("ping");
        request.serial = serial;
        request.timeout = question.timeoutSeconds;
        request.setHeader("ECHO_REQUEST",
                          question.command.isEmpty() ? "ECHO_REQUEST" : question.command.data());
        request.body = question.body;
        return request;
    }

    void answer(const SoString& result) { questions_[next_++]->answer = result; }

    void finishCurrent() {
        const SoString result = current_->result();
        current_.reset();
        answer(result);
        if (result == kTimeoutWord && expected_ != Expected::Nothing) {
            // The target let a question go unanswered: the rest are not asked.
            while (next_ < questions_.size()) {
                answer(SoString(kTimeoutWord));
            }
        }
    }

    SoString endpoint_;
    std::vector<CommandQuestion*> questions_;
    size_t next_ = 0;
    std::unique_ptr<Question> current_;
    Expected expected_ = Expected::Answer;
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
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    if (stream == nullptr || !stream->isOpen()) {
        answerRestWith(questions, kTimeoutWord);
        return;
    }
    for (;;) {
        EchoClock::time_point next = EchoClock::time_point::max();
        for (TargetQuestions& target : targets) {
            target.advance(*stream, serial, deadline);
            if (target.isWaiting()) {
                next = std::min(next, target.until());
            }
        }
        if (next == EchoClock::time_point::max()) {
            break;
        }
        if (whileWaiting) {
            next = std::min(next, EchoClock::now() + kServingSlice);
        }
        awaitReplies(*stream, next);
        if (whileWaiting) {
            whileWaiting();
        }
    }
}

} // namespace VoObjects::Hopline
