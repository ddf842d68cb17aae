// The services seam answered by the transport and the current messaging context: the shared
// stream, serial numbers, the own specifier, commands through the pump thread, and sending and
// forwarding through the main endpoint. Directory answers keep the seam's defaults; the
// directory's implementation derives from this class.
#pragma once

#include "Hopline/MessagingServices.h"

namespace VoObjects::Hopline {

class EndpointServices : public MessagingServices {
public:
    bool hasContext() override;
    SoString ownSpecifier() override;
    int32_t nextSerial() override;
    bool isSetupRunning() override;
    // The target is normalised first; empty without a pump thread.
    SoString sendCommand(const SoString& target, const char* command, int64_t timeoutSeconds,
                         const SoString* body) override;
    void askTogether(std::vector<CommandQuestion>& questions) override;

    bool hasSharedStream() override;
    bool isNameFree(const SoString& name) override;
    bool sendThroughSharedStream(const SoString& target, const SoString& text) override;

    bool sendThroughMainEndpoint(Message& message) override;
    // Reports under "/messages/" + own specifier + "/" + the queue's name.
    void forwardCopy(const Message& message, const char* commandWord, const SoString& queueName,
                     const char* note) override;
};

} // namespace VoObjects::Hopline
