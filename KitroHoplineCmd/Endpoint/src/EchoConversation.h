// The steps that every echo conversation on a reply stream shares: its deadline, its turn on
// the stream, clearing what reached the stream before the request, and reading an answer.
#pragma once

#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/SoString.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace VoObjects::Hopline {

using EchoClock = std::chrono::steady_clock;

// The deadline `timeoutSeconds` from now; longer time-outs are cut to what the clock counts.
EchoClock::time_point echoDeadline(int64_t timeoutSeconds);

// What is left until `deadline`, in whole milliseconds rounded up (so a wait never ends early
// and spins).
std::chrono::milliseconds timeLeft(EchoClock::time_point deadline);

// Waits until `deadline` for the stream's conversation turn; waiting for it counts against the
// time-out of the request that needs it.
bool takeTurn(BaseInterAppStream& stream, EchoClock::time_point deadline,
              std::unique_lock<std::timed_mutex>& turn);

// Reads what reached the streams owed replies (Transport/OwedReplies.h) and strikes the replies
// that came and those owed by targets that are gone.
void settleReplies();

// Waits until `deadline` for a clean shared stream (one nobody owes a reply on) whose turn is
// free, and, when `target` is not empty, for `target` to owe no reply; settles owed replies
// meanwhile. Returns that stream with its turn held in `turn`; null when the deadline passed
// first or there is no shared stream.
std::shared_ptr<InterAppStream> takeCleanTurn(const SoString& target,
                                              EchoClock::time_point deadline,
                                              std::unique_lock<std::timed_mutex>& turn);

// Drops what reached the stream before a request is written: a late reply to an earlier request
// cannot be this one's answer. Counts against the request's time-out: false when `deadline`
// passed before the stream was empty.
bool discardStale(BaseInterAppStream& stream, EchoClock::time_point deadline);

// The wire text of `message`, or the result word that stands instead of an answer when the
// request needs no conversation: "UNDEFINED" for a request to its own sender,
// "MSGTOSTRINGERROR", and "ISNOTRUNNING" or "ISNOTINSTALLED" when nobody reads the target.
// An empty result means: send `text`.
SoString refusalOrText(const Message& message, BaseInterAppStream& stream, SoString& text);

// The answer a reply carries: its "ECHO_REQUEST" header, or its body when that says "SEE BODY".
SoString answerOf(const Message& reply);

} // namespace VoObjects::Hopline
