/*
 * Gives a handler's default type, "Quillo", and serial -1. Sorts messages into kinds for the
 * handlers.
 */
#include "Endpoint/MsgHandler.h"

#include "Hopline/Message.h"

namespace VoObjects::Hopline {

SoString MsgHandler::type() const {
    return SoString("Quillo");
}

int32_t MsgHandler::serial() const {
    return -1;
}

int32_t messageKind(const Message& message) {
    // For these types, the first reference field that is not -1 decides, in the order received,
    // result, error; with none set, the message is a request.
    if (message.type == "Quillo" || message.type == "Debug") {
        if (message.received != -1) {
            return kReceivedMessage;
        }
        if (message.result != -1) {
            return kResultMessage;
        }
        if (message.error != -1) {
            return kErrorMessage;
        }
        return kRequestMessage;
    }
    static const struct {
        const char* type;
        MessageKind kind;
    } kKinds[] = {
        {"Received", kReceivedMessage}, {"Result", kResultMessage}, {"Error", kErrorMessage},
        {"Timeout", kTimeoutMessage},   {"Log", kLogMessage},       {"Idle", kIdleMessage},
    };
    // Other types are matched by exact name; any unknown name is kOtherMessage.
    for (const auto& entry : kKinds) {
        if (message.type == entry.type) {
            return entry.kind;
        }
    }
    return kOtherMessage;
}

} // namespace VoObjects::Hopline
