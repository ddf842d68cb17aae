// The process's reply streams as the shared stream and the owed replies keep them: one guard
// for the shared stream and every debt, so that a stream is never let go while someone owes
// on it.
#pragma once

#include "Transport/InterAppStream.h"
#include "Transport/OwedReplies.h"

#include <memory>
#include <mutex>
#include <vector>

namespace VoObjects::Hopline {

struct ReplyStreams {
    std::mutex guard;
    // Set by init and cleared by terminate; every user holds a share for as long as it uses the
    // stream, so a second init or a terminate never frees it under a sending thread.
    std::shared_ptr<InterAppStream> shared;
    // The name the shared stream was asked for; its free instances serve as fresh streams.
    SoString requestedName;
    // Each entry keeps its stream, and so its name, open.
    std::vector<OwedReply> owed;
};

ReplyStreams& replyStreams();

// What the guard's holder lets go of: freed after the guard is released, where the last share
// of a stream closes its mailslot.
using Released = std::vector<std::shared_ptr<InterAppStream>>;

} // namespace VoObjects::Hopline
