/*
 * Handlers for requests reaching the pump thread. ThreadMainMsgHandler takes each "ping" message.
 * With an ECHO_REQUEST header, a handler registered in the thread's table under the requested key
 * answers it; a "key=target" forward command registers or drops a forwarding handler; anything
 * else is answered from the status table. Without that header, an ECHO_RESPONSE header passes the
 * answer to the handler registered under its key. The other handlers answer with their type word,
 * write their result into the body behind "SEE BODY", or resend the message through the main
 * endpoint.
 */
#include "Endpoint/ThreadHandlers.h"

#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/HoplineThread.h"
#include "Endpoint/ResultWords.h"
#include "Hopline/Message.h"
#include "VoObjects/Specifier.h"

#include <cstring>

namespace VoObjects {

using Hopline::Endpoint;
using Hopline::EndpointContext;
using Hopline::Message;

namespace {

constexpr const char* kEchoRequest = "ECHO_REQUEST";
constexpr const char* kEchoResponse = "ECHO_RESPONSE";
constexpr const char* kSeeBody = "SEE BODY";
constexpr const char* kForwardWords[] = {"FWDMESSAGES", "FWDLOGS", "FWDERRORS"};

// Writes only when the caller gave a reply slot and the text is not empty, so an empty result
// leaves the reply as it was.
void answer(SoString* reply, const SoString& text) {
    if (reply != nullptr && !text.isEmpty()) {
        *reply = text;
    }
}

bool isForwardWord(const SoString& key) {
    for (const char* word : kForwardWords) {
        if (key == word) {
            return true;
        }
    }
    return false;
}

} // namespace

ThreadMsgHandler::ThreadMsgHandler(EndpointContext* context) : context_(context) {}

// The type word is answered before the main endpoint is looked up, so the requester gets it even
// when there is no main endpoint to pass the message to.
int32_t ThreadMsgHandler::handle(int32_t, Message& message, SoString* reply) {
    const SoString word = type();
    answer(reply, word);
    Endpoint* main = context_ != nullptr ? context_->mainEndpoint() : nullptr;
    if (main == nullptr) {
        return 0;
    }
    // The message is readdressed to the main endpoint as a message of this handler's type with no
    // time-out. Its received value becomes its serial, and both echo headers are removed before it
    // is sent.
    message.target = main->name();
    message.type = word;
    message.timeout = 0;
    message.serial = message.received;
    message.received = 0;
    message.removeHeader(kEchoRequest);
    message.removeHeader(kEchoResponse);
    main->send(message, true, 0, nullptr);
    return 0;
}

ThreadMainMsgHandler::ThreadMainMsgHandler(EndpointContext* context, HoplineThread* thread)
    : ThreadMsgHandler(context), thread_(thread) {}

int32_t ThreadMainMsgHandler::handle(int32_t, Message& message, SoString* reply) {
    // Only "ping" messages are handled; anything else returns 0 untouched.
    if (message.type != "ping") {
        return 0;
    }
    const SoString request = message.header(kEchoRequest);
    if (request.isEmpty()) {
        // An answer to a request of this process: the handler of that command takes it.
        const SoString response = message.header(kEchoResponse);
        ThreadMsgHandler* handler =
            response.isEmpty() ? nullptr : thread_->handlerFor(response.data());
        if (handler != nullptr && handler != this) {
            return handler->handle(Hopline::kResultMessage, message, nullptr);
        }
        return 0;
    }
    // For "key=value" requests only forward words are answered. "FWDMESSAGES=kitro-7.0" splits
    // into key "FWDMESSAGES" and target "kitro-7.0", which is also the answer. "COLOUR=red" gets
    // no answer at all, and the reply stays as it was.
    if (const char* equals = std::strchr(request.data(), '=')) {
        if (isAnsweredCommand(request)) {
            const SoString key(request.data(), static_cast<int32_t>(equals - request.data()));
            answer(reply, forward(key, SoString(equals + 1)));
        }
        return 0;
    }
    // The "MAIN" entry names this handler itself: it is answered from the table like any
    // other key instead of calling itself again.
    ThreadMsgHandler* handler = thread_->handlerFor(request.data());
    if (handler != nullptr && handler != this) {
        return handler->handle(Hopline::kRequestMessage, message, reply);
    }
    // A key with no entry is answered with kUndefined, never with an empty text.
    const SoString status = thread_->getStatus(request.data());
    answer(reply, status.isEmpty() ? SoString(Hopline::kUndefined) : status);
    return 0;
}

// A non-empty target registers a forwarding handler on the main endpoint, and an empty one takes
// the key's handler away. The table then records key to target; an empty target deletes the entry
// through putEntry, so "FWDLOGS" afterwards reads kUndefined.
SoString ThreadMainMsgHandler::forward(const SoString& key, const SoString& target) {
    Endpoint* main = context() != nullptr ? context()->mainEndpoint() : nullptr;
    if (main != nullptr) {
        if (!target.isEmpty()) {
            main->addHandler(
                std::make_shared<ThreadForwardMsgHandler>(context(), key.data(), target.data()));
        } else {
            main->takeHandler(key.data(), -1);
        }
    }
    thread_->setStatus(key.data(), target.data());
    return target;
}

// The key is "LAUNCHPARAMS:" plus the sender's specifier without suffix and instance. Setting it
// to "" deletes that entry, if there is one.
int32_t ThreadLaunchedMsgHandler::handle(int32_t, Message& message, SoString* reply) {
    Hopline::Specifier launched(message.sender, false);
    launched.setSuffix("");
    launched.setInstance("");
    SoString key("LAUNCHPARAMS:");
    key.append(launched);
    HoplineThread* thread = context() != nullptr ? context()->thread() : nullptr;
    if (thread != nullptr) {
        thread->setStatus(key.data(), "");
    }
    answer(reply, type());
    return 0;
}

SoString ThreadLaunchedMsgHandler::type() const {
    return SoString("LAUNCHED");
}

int32_t ThreadDiagnosticsMsgHandler::handle(int32_t, Message& message, SoString* reply) {
    // Without a reply slot nothing is done: the body is replaced only when "SEE BODY" can be
    // answered.
    if (reply != nullptr && context() != nullptr) {
        answer(reply, SoString(kSeeBody));
        message.body = context()->prettyDiagnostics();
    }
    return 0;
}

SoString ThreadDiagnosticsMsgHandler::type() const {
    return SoString("DIAGNOSTICS");
}

int32_t ThreadInfoMsgHandler::handle(int32_t, Message& message, SoString* reply) {
    if (reply != nullptr && context() != nullptr) {
        answer(reply, SoString(kSeeBody));
        // The incoming body is the argument, for example "thread,messages", and is then replaced
        // by the records it selects.
        message.body = context()->infoRecords(message.body);
    }
    return 0;
}

SoString ThreadInfoMsgHandler::type() const {
    return SoString("INFO");
}

ThreadForwardMsgHandler::ThreadForwardMsgHandler(EndpointContext* context, const char* commandWord,
                                                 const char* target)
    : ThreadMsgHandler(context), target_(target), commandWord_(commandWord) {}

int32_t ThreadForwardMsgHandler::handle(int32_t, Message& message, SoString*) {
    Endpoint* main = context() != nullptr ? context()->mainEndpoint() : nullptr;
    // The message is dropped silently when there is no main endpoint, no target, or the target is
    // not running.
    if (main == nullptr || target_.isEmpty() || !Hopline::Specifier(target_, false).isRunning()) {
        return 0;
    }
    // The message goes out as a "Debug" message from the main endpoint, with no time-out, and its
    // Command header names the command word.
    message.target = target_;
    message.sender = main->name();
    message.type.assign("Debug");
    message.timeout = 0;
    message.setHeader("Command", commandWord_.data());
    main->send(message, false, 0, nullptr);
    return 0;
}

SoString ThreadForwardMsgHandler::type() const {
    return commandWord_;
}

// True when there is no '=', or when the text before the first '=' is one of the forward words.
bool isAnsweredCommand(const SoString& command) {
    const char* equals = std::strchr(command.data(), '=');
    return equals == nullptr ||
           isForwardWord(SoString(command.data(), static_cast<int32_t>(equals - command.data())));
}

// A forward command with nothing after '=', such as "FWDLOGS=", removes forwarding and answers an
// empty text, which answer() never writes, so no answer is expected for it.
bool isAnswerExpected(const SoString& command) {
    const char* equals = std::strchr(command.data(), '=');
    return isAnsweredCommand(command) && (equals == nullptr || equals[1] != '\0');
}

} // namespace VoObjects
