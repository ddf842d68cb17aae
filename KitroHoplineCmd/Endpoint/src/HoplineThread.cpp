#include "Endpoint/HoplineThread.h"

#include "PutOffRequests.h"

#include "Endpoint/EchoRequest.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/ResultWords.h"
#include "Endpoint/ThreadHandlers.h"
#include "Hopline/Message.h"
#include "Transport/SendWait.h"
#include "VoObjects/Specifier.h"
#include "platform/ThreadId.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace VoObjects {

using Hopline::EndpointContext;
using Hopline::Message;

namespace {

constexpr const char* kIdleHandlerKey = "Idle";
constexpr const char* kMainKey = "MAIN";
constexpr const char* kSeeBody = "SEE BODY";

} // namespace

HoplineThread::PingData::PingData(const SoString& key, const SoString& value)
    : key(key), value(value) {}

HoplineThread::PingData::~PingData() {
    delete handler;
}

HoplineThread::HoplineThread(EndpointContext* context, const char* ownSpecifier)
    : name_(Hopline::threadEndpointName(ownSpecifier)), context_(context),
      putOff_(std::make_unique<Hopline::PutOffRequests>()) {
    // The first "STATUS" entry is no status change: the statistics start at 0.
    putEntry(SoString("ECHO_REQUEST"), SoString("ECHO_RESPONSE"));
    putEntry(SoString("STATUS"), SoString("IDLE"));
    addHandler(kMainKey, new ThreadMainMsgHandler(context, this));
    addHandler("LAUNCHED", new ThreadLaunchedMsgHandler(context));
    addHandler("DIAGNOSTICS", new ThreadDiagnosticsMsgHandler(context));
    addHandler("INFO", new ThreadInfoMsgHandler(context));
}

HoplineThread::~HoplineThread() {
    ObjectLock guard(*this);
    delete stream_;
    stream_ = nullptr;
    serving_ = false;
    for (int32_t i = table_.count() - 1; i >= 0; --i) {
        deleteEntry(i);
    }
    freeRetiredHandlers();
}

void HoplineThread::run() {
    {
        ObjectLock guard(*this);
        if (stream_ == nullptr) {
            stream_ = Hopline::createStream(name_.data());
            if (stream_ == nullptr) {
                return;
            }
            name_ = stream_->name();
        }
    }
    while (!stopFlag_ && context_ != nullptr && context_->isSetupRunning()) {
        sleep(kSetupWaitMs);
    }
    for (;;) {
        {
            ObjectLock guard(*this);
            if (stopFlag_) {
                break;
            }
        }
        pumpOnce();
        if (stopFlag_) {
            break;
        }
        sleep(kPassIntervalMs);
    }
    // No later pass will say the drops counted since the last line.
    putOff_->finishDrops();
}

bool HoplineThread::wake() {
    return stop();
}

bool HoplineThread::stop() {
    {
        ObjectLock guard(*this);
        stopFlag_ = true;
    }
    Thread::wake();
    return join();
}

void HoplineThread::pumpOnce() {
    // Every send of the pass that may wait for room in a full mailslot shares one budget.
    Hopline::SendWaitBudget budget;
    putOff_->settleDrops();
    serveCommands();
    pumpEndpoints();
    ObjectLock guard(*this);
    Hopline::NoSendWait noWait;
    expireEntries();
    if (isIdle()) {
        if (ThreadMsgHandler* handler = handlerFor(kIdleHandlerKey)) {
            Message idle;
            idle.type.assign(kIdleHandlerKey);
            handler->handle(Hopline::kIdleMessage, idle, nullptr);
        }
    }
}

void HoplineThread::pumpEndpoints() {
    // Without the thread's lock: the endpoints guard themselves (the host pumps them too), and
    // their receipts and queued messages may wait for room, all within one budget for the pass.
    Hopline::SendWaitBudget budget;
    if (context_ != nullptr) {
        for (int32_t i = 0; i < context_->endpointCount(); ++i) {
            if (Hopline::Endpoint* endpoint = context_->endpointAt(i)) {
                endpoint->pumpEndpoint(-1, false);
                endpoint->pumpOutgoing();
            }
        }
    }
}

void HoplineThread::serveCommands() {
    // One mailslot message a pass; a block holding several messages is handled whole. Only
    // taking the block needs the thread's lock: answering "DIAGNOSTICS" or "INFO" asks other
    // applications and may wait for many seconds, and meanwhile the host's pump, which sets
    // the status under this lock, must go on.
    SoString text;
    {
        ObjectLock guard(*this);
        // Requests put off by a gathering outside this loop (an idle handler's) wait here too.
        if (!takeRequests(text) && putOff_->isEmpty()) {
            return;
        }
        serving_ = true;
    }
    const struct ServingEnd {
        HoplineThread& thread;
        ~ServingEnd() {
            ObjectLock guard(thread);
            thread.serving_ = false;
            thread.freeRetiredHandlers();
        }
    } servingEnd{*this};
    serveRequests(text);
    answerPutOff();
}

void HoplineThread::answerPutOff() {
    // One answer for each different request of the round: a command, the body it was asked
    // with, the reply text and the reply's body.
    struct Answer {
        SoString command;
        SoString asked;
        SoString text;
        SoString body;
    };
    std::vector<Answer> answers;
    answeringRound_ = true;
    for (Message& request : putOff_->takeAll()) {
        const SoString command = request.header("ECHO_REQUEST");
        auto same = std::find_if(answers.begin(), answers.end(), [&](const Answer& answer) {
            return answer.command == command && answer.asked == request.body;
        });
        if (same == answers.end()) {
            const SoString asked = request.body;
            const SoString text = commandAnswer(request);
            same = answers.insert(answers.end(), {command, asked, text, request.body});
        }
        request.body = same->body;
        if (!same->text.isEmpty()) {
            sendReply(request, same->text);
        }
    }
    answeringRound_ = false;
    roundAnswers_.clear();
}

bool HoplineThread::takeRequests(SoString& text) {
    ObjectLock guard(*this);
    if (stream_ == nullptr || !stream_->hasData() || !stream_->receive() || stream_->isEmpty()) {
        return false;
    }
    text = stream_->takeReceived();
    return true;
}

void HoplineThread::serveRequests(const SoString& text) {
    const SoString ownName = threadName();
    const char* position = text.data();
    while (*position != '\0') {
        Message message;
        const char* next = message.parse(position);
        if (next == nullptr || next == position) {
            return;
        }
        const auto textLength = static_cast<size_t>(next - position);
        position = next;
        if (message.isRejected()) {
            // Its digest does not match: not a request of this user's applications.
            continue;
        }
        if (Hopline::isSameEndpointName(message.sender, ownName)) {
            // Its answer would come back here as the next request, and so on without end.
            continue;
        }
        const SoString command = message.header("ECHO_REQUEST");
        if (command == "DIAGNOSTICS" || command == "INFO") {
            // Answered with others from one gathering, never inside another one.
            putOff_->add(message, textLength);
            continue;
        }
        serveRequest(message);
    }
}

void HoplineThread::serveRequest(Message& message) {
    const SoString reply = commandAnswer(message);
    if (!reply.isEmpty()) {
        sendReply(message, reply);
    }
}

SoString HoplineThread::commandAnswer(Message& message) {
    ThreadMsgHandler* main = handlerFor(kMainKey);
    SoString reply;
    if (main == nullptr || main->handle(Hopline::kRequestMessage, message, &reply) != 0) {
        return SoString();
    }
    return reply;
}

bool HoplineThread::sendReply(const Message& request, const SoString& text) {
    ObjectLock guard(*this);
    Hopline::NoSendWait noWait;
    if (stream_ == nullptr) {
        return false;
    }
    Message reply;
    reply.target = request.sender;
    reply.sender = threadName();
    reply.type.assign("ping");
    reply.body = request.body;
    reply.setHeader("ECHO_REQUEST", text.data());
    reply.serial = context_ != nullptr ? context_->nextSerial() : 0;
    SoString wire;
    return reply.toText(wire) && stream_->send(reply.target, wire);
}

SoString HoplineThread::sendCommand(const char* target, const char* command, int64_t timeoutSeconds,
                                    const SoString* body) {
    const std::shared_ptr<Hopline::InterAppStream> shared = Hopline::sharedStream();
    if (shared == nullptr || !shared->isOpen()) {
        return SoString(Hopline::kNoInterAppStream);
    }
    // This thread is the one that would answer a request to its own endpoint: sent, it could
    // only time out.
    if (threadId() == platform::currentThreadId() &&
        Hopline::threadEndpointName(target) == threadName()) {
        return answerOwnRequest(shared->name(), command, body);
    }
    return Hopline::echoRequest(target, true, command, std::rand(), timeoutSeconds, body, nullptr);
}

void HoplineThread::askTogether(std::vector<Hopline::CommandQuestion>& questions) {
    const std::shared_ptr<Hopline::InterAppStream> shared = Hopline::sharedStream();
    const bool onThisThread = threadId() == platform::currentThreadId();
    const SoString ownName = threadName();
    for (Hopline::CommandQuestion& question : questions) {
        if (shared == nullptr || !shared->isOpen()) {
            question.answer.assign(Hopline::kNoInterAppStream);
        } else if (onThisThread && Hopline::threadEndpointName(question.target.data()) == ownName) {
            question.answer =
                answerOwnRequest(shared->name(), question.command.data(), &question.body);
        }
    }
    if (!onThisThread) {
        Hopline::gatherEchoes(questions, std::rand(), nullptr);
        return;
    }
    std::vector<Hopline::CommandQuestion*> asked;
    for (Hopline::CommandQuestion& question : questions) {
        if (question.answer.isEmpty() && !answerFromRound(question)) {
            asked.push_back(&question);
        }
    }
    // The requests that reach this thread meanwhile are answered, as in any pass.
    Hopline::gatherEchoes(questions, std::rand(), [this] {
        SoString text;
        if (takeRequests(text)) {
            serveRequests(text);
        }
    });
    if (answeringRound_) {
        for (const Hopline::CommandQuestion* question : asked) {
            roundAnswers_.push_back(*question);
        }
    }
}

bool HoplineThread::answerFromRound(Hopline::CommandQuestion& question) const {
    for (const Hopline::CommandQuestion& earlier : roundAnswers_) {
        if (earlier.target == question.target && earlier.command == question.command &&
            earlier.body == question.body && earlier.timeoutSeconds == question.timeoutSeconds) {
            question.answer = earlier.answer;
            return true;
        }
    }
    return false;
}

SoString HoplineThread::answerOwnRequest(const SoString& sender, const char* command,
                                         const SoString* body) {
    Message request;
    request.sender = sender;
    request.type.assign("ping");
    request.setHeader("ECHO_REQUEST",
                      command != nullptr && *command != '\0' ? command : "ECHO_REQUEST");
    if (body != nullptr) {
        request.body = *body;
    }
    ThreadMsgHandler* main = handlerFor(kMainKey);
    SoString answer;
    if (main == nullptr || main->handle(Hopline::kRequestMessage, request, &answer) != 0 ||
        answer.isEmpty()) {
        // Sent, the request would have had no reply.
        return SoString(Hopline::kTimeoutWord);
    }
    return answer == kSeeBody ? request.body : answer;
}

SoString HoplineThread::threadName() {
    ObjectLock guard(*this);
    return stream_ != nullptr && stream_->isOpen() ? stream_->name() : SoString();
}

HoplineThread* currentThread() {
    EndpointContext* context = Hopline::currentEndpointContext();
    return context != nullptr ? context->thread() : nullptr;
}

} // namespace VoObjects
