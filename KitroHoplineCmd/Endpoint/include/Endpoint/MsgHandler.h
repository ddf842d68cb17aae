// Message handlers: what an endpoint calls for the messages it receives, chosen by type word
// and serial number.
#pragma once

#include "VoObjects/SoHeap.h"
#include "VoObjects/SoString.h"

#include <cstdint>
#include <memory>

namespace VoObjects::Hopline {

class Message;

// The kind of a message as handed to a handler.
enum MessageKind : int32_t {
    kOtherMessage = 0,
    kRequestMessage = 1,
    kReceivedMessage = 2,
    kResultMessage = 3,
    kErrorMessage = 4,
    kTimeoutMessage = 5,
    kLogMessage = 6,
    kIdleMessage = 7,
};

// The kind of `message` from its type and reply fields.
int32_t messageKind(const Message& message);

// A handler serves one type word, for every message (serial -1) or for the replies to one
// serial number. The endpoint that lists it shares its ownership with every thread running it,
// so a handler replaced or removed by one thread lives on until another has finished with it.
class MsgHandler : public SoHeap {
public:
    // Handles `message` of `kind`; `reply`, when given, receives the answer text. Returns 0 when
    // handled, otherwise an error code that an "Error" reply carries.
    virtual int32_t handle(int32_t kind, Message& message, SoString* reply) = 0;
    // The type word served; "Quillo" unless a handler says otherwise.
    virtual SoString type() const;
    // The serial number the handler is bound to; -1 (every message) unless it says otherwise.
    virtual int32_t serial() const;
};

using SharedHandler = std::shared_ptr<MsgHandler>;

} // namespace VoObjects::Hopline
