// Replies owed on the process's reply streams. The reply to an echo request names no request,
// only the stream it is written to; so a request through the shared stream whose reply has not
// come yet leaves its target owing that reply on that stream. The stream keeps its name, and
// carries no other conversation, until everything owed on it has arrived or its targets are
// gone, however long that takes: a late reply then lands where it is known to be late.
//
// The list is bounded by the names: a stream owed a reply is retired and replaced by the first
// free instance of the shared stream's name (nine per user and name), or, while none is free,
// stays the shared stream without being clean. A target that owes a reply is asked nothing more
// until it has paid (the echo request sees to that), so each silent target holds back at most
// one name.
#pragma once

#include "Transport/InterAppStream.h"
#include "VoObjects/SoString.h"

#include <memory>
#include <vector>

namespace VoObjects::Hopline {

// One reply that `target` (an endpoint name) owes on `stream`.
struct OwedReply {
    std::shared_ptr<InterAppStream> stream;
    SoString target;
};

// Notes that each of `targets` (a name may repeat) owes one more reply on `stream`. When
// `stream` is the shared stream, it is retired if a fresh name is free.
void noteOwedReplies(const std::shared_ptr<InterAppStream>& stream,
                     const std::vector<SoString>& targets);

// The replies owed now.
std::vector<OwedReply> owedReplies();

// Strikes one owed reply for each of `arrived` (the reply came on its stream) and every reply
// owed by a target of `gone` (nobody holds its endpoint any more). Retired streams owed nothing
// more are let go, and close unless someone else still holds a share (so the caller passes
// its shares in and keeps none); a shared stream still owed is retired when a name has come
// free meanwhile.
void settleOwedReplies(std::vector<OwedReply> arrived, const std::vector<SoString>& gone);

// True while `target` owes a reply on any stream.
bool owesReply(const SoString& target);

// True when `stream` is the shared stream and nobody owes a reply on it: a conversation through
// it can take the first reply of its target for its own.
bool isClean(const BaseInterAppStream& stream);

} // namespace VoObjects::Hopline
