/*
 * Wraps what the current thread's EndpointContext offers (its thread, its main endpoint) and the
 * shared inter-app stream. Each call looks these up again and gives an empty string, 0, false or
 * no action when one is absent.
 */
#include "Endpoint/EndpointServices.h"

#include "Endpoint/EchoRequest.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/HoplineThread.h"
#include "Transport/InterAppStream.h"
#include <memory>

namespace VoObjects::Hopline {

bool EndpointServices::hasContext() {
    return currentEndpointContext() != nullptr;
}

SoString EndpointServices::ownSpecifier() {
    EndpointContext* context = currentEndpointContext();
    // Without a context the specifier is an empty string.
    return context != nullptr ? context->ownSpecifier() : SoString();
}

int32_t EndpointServices::nextSerial() {
    EndpointContext* context = currentEndpointContext();
    // Without a context the serial is 0.
    return context != nullptr ? context->nextSerial() : 0;
}

bool EndpointServices::isSetupRunning() {
    EndpointContext* context = currentEndpointContext();
    return context != nullptr && context->isSetupRunning();
}

SoString EndpointServices::sendCommand(const SoString& target, const char* command,
                                       int64_t timeoutSeconds, const SoString* body) {
    EndpointContext* context = currentEndpointContext();
    HoplineThread* thread = context != nullptr ? context->thread() : nullptr;
    if (thread == nullptr) {
        return SoString();
    }
    // The target is rewritten by echoTarget before the thread sends; without a thread the answer
    // is an empty string.
    return thread->sendCommand(echoTarget(target.data()).data(), command, timeoutSeconds, body);
}

void EndpointServices::askTogether(std::vector<CommandQuestion>& questions) {
    EndpointContext* context = currentEndpointContext();
    HoplineThread* thread = context != nullptr ? context->thread() : nullptr;
    // Targets are rewritten and answers cleared even without a thread, so every answer then stays
    // empty.
    for (CommandQuestion& question : questions) {
        question.target = echoTarget(question.target.data());
        question.answer = SoString();
    }
    if (thread != nullptr) {
        thread->askTogether(questions);
    }
}

bool EndpointServices::hasSharedStream() {
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    return stream != nullptr && stream->isOpen();
}

bool EndpointServices::isNameFree(const SoString& name) {
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    // With no stream every name counts as free; the stream's flat mode is passed on to its own
    // check.
    return stream == nullptr || stream->isNameFree(name.data(), stream->isFlat());
}

bool EndpointServices::sendThroughSharedStream(const SoString& target, const SoString& text) {
    const std::shared_ptr<InterAppStream> stream = sharedStream();
    return stream != nullptr && stream->send(target, text);
}

bool EndpointServices::sendThroughMainEndpoint(Message& message) {
    EndpointContext* context = currentEndpointContext();
    Endpoint* main = context != nullptr ? context->mainEndpoint() : nullptr;
    // Sent with the same arguments that notifySender uses for its notices.
    return main != nullptr && main->send(message, false, 0, nullptr);
}

void EndpointServices::forwardCopy(const Message& message, const char* commandWord,
                                   const SoString& queueName, const char* note) {
    // With own specifier "app1" and queue "in", the path is "/messages/app1/in".
    SoString path("/messages/");
    path.append(ownSpecifier());
    path.append('/');
    path.append(queueName);
    Hopline::forwardCopy(message, commandWord, path, note);
}

} // namespace VoObjects::Hopline
