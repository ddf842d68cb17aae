// The steps that every echo request shares before its conversation: its deadline, and whether
// it needs one at all.
#pragma once

#include "Endpoint/ReplyRule.h"
#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/SoString.h"

#include <chrono>
#include <cstdint>

namespace VoObjects::Hopline {

// The deadline `timeoutSeconds` from now; longer time-outs are cut to what the clock counts.
EchoClock::time_point echoDeadline(int64_t timeoutSeconds);

// The wire text of `message`, or the result word that stands instead of an answer when the
// request needs no conversation: "UNDEFINED" for a request to its own sender,
// "MSGTOSTRINGERROR", and "ISNOTRUNNING" or "ISNOTINSTALLED" when nobody reads the target.
// An empty result means: send `text`.
SoString refusalOrText(const Message& message, BaseInterAppStream& stream, SoString& text);

// Asks `message` through `stream` (its sender already that stream's name) and waits for its
// result (Endpoint/ReplyRule.h) until its time-out; one without a time-out is only written,
// through the further reply stream when `further` is set.
SoString askAndWait(const Message& message, BaseInterAppStream& stream, bool further);

} // namespace VoObjects::Hopline
