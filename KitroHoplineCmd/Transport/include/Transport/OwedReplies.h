// Replies owed on the process's reply streams. The reply to an echo request names no request,
// only its sender and the stream it is written to; so a request through a reply stream that
// expects an answer leaves its target owing that answer on that stream, from the moment before
// it is written until the answer arrives. A block from the owing target on that stream pays the
// debt wherever it is read; it is never the answer to another request.
//
// Every debt ends in bounded time: when its reply arrives; when the endpoint that holds the
// target's name is no longer the one that was asked (it stopped, or it was started again); at
// the latest once it is owedReplyAge old. A stream that someone owes keeps its name until its
// debts end, and may meanwhile carry conversations with other targets.
//
// A target owes on at most kMostOwingStreams streams at once: a target that owes on one stream
// is asked on another, so one silent target never takes more than two of the nine names that
// the processes of one application share. The process holds the shared stream and the streams
// owed replies, and opens a fresh one only for a target that owes on every stream it holds.
#pragma once

#include "Transport/InterAppStream.h"
#include "VoObjects/SoString.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace VoObjects::Hopline {

// One reply that `target` (an endpoint name) owes on `stream`.
struct OwedReply {
    std::shared_ptr<InterAppStream> stream;
    SoString target;
    // The endpoint that held the target's name when the request was written; none before.
    std::optional<EndpointIdentity> asked;
    // When the request was written (when the debt was noted, before that): its age counts from
    // here.
    std::chrono::steady_clock::time_point since;
    // Tells this debt from a later one of the same target on the same stream.
    uint64_t id = 0;
};

// The most streams one target may owe replies on at once.
inline constexpr size_t kMostOwingStreams = 2;

// The age at which a debt ends although its reply never came: 60 seconds unless a test set
// another (never less than the default in the programs).
std::chrono::milliseconds owedReplyAge();
void setOwedReplyAge(std::chrono::milliseconds age);

// A reply stream on which `target` may be asked now: the shared stream or another held stream
// on which it owes nothing, preferring the shared one; a freshly opened one (then the shared
// stream) when it owes on each held stream, as long as a name is free. Null while the target
// owes on kMostOwingStreams streams, when no name is free, and without a shared stream.
std::shared_ptr<InterAppStream> replyStreamFor(const SoString& target);

// True when `target` may be asked on `stream` now: it owes nothing there and owes on fewer
// than kMostOwingStreams streams.
bool mayAsk(const BaseInterAppStream& stream, const SoString& target);

// Notes, before a request that expects an answer is written, that `target` owes that answer on
// `stream`, when mayAsk allows; false (nothing noted) otherwise.
bool noteOwedReply(const std::shared_ptr<InterAppStream>& stream, const SoString& target);

// Records, once the request is written, which endpoint held the target's name (the debt ends
// when another one holds it), and starts the debt's age.
void noteAskedEndpoint(const BaseInterAppStream& stream, const SoString& target);

// Strikes what `sender` owes on `stream`: a genuine block from it was read there, or the request
// noted never went out. True when it owed something there.
bool payOwedReply(const BaseInterAppStream& stream, const SoString& sender);

// The replies owed now.
std::vector<OwedReply> owedReplies();

// Strikes the debts `ended` (told by their ids) whose targets' endpoints changed or that grew
// too old. Streams owed nothing more are let go: they close unless someone still holds a share,
// so the caller passes its shares in and keeps none.
void endOwedReplies(std::vector<OwedReply> ended);

} // namespace VoObjects::Hopline
