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

// Reads what reached the streams owed replies (Transport/OwedReplies.h), except `reading`, whose
// reader is the caller, and pays the debts of the genuine blocks' senders; ends the debts whose
// targets' endpoints are gone or were started again, and those that reached their age.
void settleReplies(const BaseInterAppStream* reading);

// Waits until `deadline` for a reply stream on which `target` may be asked (replyStreamFor) and
// for its turn; settles owed replies meanwhile. When `expectsAnswer`, the target owes its answer
// on that stream from now. Returns that stream with its turn held in `turn`; null when the
// deadline passed first or there is no shared stream.
std::shared_ptr<InterAppStream> takeReplyTurn(const SoString& target, bool expectsAnswer,
                                              EchoClock::time_point deadline,
                                              std::unique_lock<std::timed_mutex>& turn);

// Takes the next block from `stream` into `reply`, when one is waiting; false when none could be
// read. A genuine block (its digest, when it carries one, matches, and it names its sender) pays
// what its sender owes on the stream; `paid` tells whether it did. One block is one reply:
// anything after its first message is dropped with it.
bool readReply(BaseInterAppStream& stream, Message& reply, bool& paid);

// After a request to `target` that was noted as owed (`noted`) was written, or not: the debt
// records the endpoint asked, or ends, as nothing was asked.
void noteWrite(const BaseInterAppStream& stream, const SoString& target, bool noted, bool written);

// Drops what reached the stream before a request is written: a late reply to an earlier request
// cannot be this one's answer (it pays its debt). Counts against the request's time-out: false
// when `deadline` passed before the stream was empty.
bool discardStale(BaseInterAppStream& stream, EchoClock::time_point deadline);

// The wire text of `message`, or the result word that stands instead of an answer when the
// request needs no conversation: "UNDEFINED" for a request to its own sender,
// "MSGTOSTRINGERROR", and "ISNOTRUNNING" or "ISNOTINSTALLED" when nobody reads the target.
// An empty result means: send `text`.
SoString refusalOrText(const Message& message, BaseInterAppStream& stream, SoString& text);

// The answer a reply carries: its "ECHO_REQUEST" header, or its body when that says "SEE BODY".
SoString answerOf(const Message& reply);

} // namespace VoObjects::Hopline
