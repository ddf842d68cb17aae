/*
 * Reports a copy of a message to the handler that the main endpoint has for commandWord. The
 * report is a "Debug" message whose body holds the message's diagnostics under the path, plus an
 * optional label line.
 */
#include "Endpoint/Endpoint.h"

#include "Endpoint/EndpointContext.h"
#include "VoObjects/HoplineSystem.h"

namespace VoObjects::Hopline {

void forwardCopy(const Message& message, const char* commandWord, const SoString& path,
                 const char* label) {
    // The reports are themselves of type "Debug", so forwarding them would repeat endlessly.
    if (message.type == "Debug" || message.type == "Log" ||
        (message.type == "Quillo" && message.body.isEmpty())) {
        return;
    }
    EndpointContext* context = currentEndpointContext();
    Endpoint* main = context != nullptr ? context->mainEndpoint() : nullptr;
    const SharedHandler listener = main != nullptr ? main->findHandler(commandWord, -1) : nullptr;
    if (listener == nullptr) {
        return;
    }
    Message report;
    report.type.assign("Debug");
    report.setHeader("MsgRoot", path.data());
    message.diagnostics(report.body, path.data());
    // With serial 7 the label line reads "<path>/msg7;1;msg[<time>];<label>;".
    if (label != nullptr) {
        report.body.append(path);
        report.body.append("/msg");
        report.body.appendUnsigned(static_cast<uint32_t>(message.serial));
        report.body.append(";1;msg[");
        report.body.append(timeStamp(message.timestamp));
        report.body.append("];");
        report.body.append(label);
        report.body.append(";\n");
    }
    listener->handle(kOtherMessage, report, nullptr);
}

} // namespace VoObjects::Hopline
