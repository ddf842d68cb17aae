// The process's shared stream.
#include "ReplyStreams.h"

#include "VoObjects/Specifier.h"

#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kDefaultSharedName = "interappstream-1.0";

// Replacing the shared stream forgets the debts owed on the old streams.
void replaceShared(std::shared_ptr<InterAppStream> stream, const SoString& requestedName) {
    ReplyStreams& streams = replyStreams();
    Released released;
    std::lock_guard<std::mutex> guard(streams.guard);
    streams.requestedName = requestedName;
    released.push_back(std::exchange(streams.shared, std::move(stream)));
    for (OwedReply& reply : streams.owed) {
        released.push_back(std::move(reply.stream));
    }
    streams.owed.clear();
}

} // namespace

ReplyStreams& replyStreams() {
    static ReplyStreams streams;
    return streams;
}

std::shared_ptr<InterAppStream> sharedStream() {
    ReplyStreams& streams = replyStreams();
    std::lock_guard<std::mutex> guard(streams.guard);
    if (streams.shared == nullptr) {
        streams.requestedName.assign(kDefaultSharedName);
        streams.shared.reset(createStream(kDefaultSharedName));
    }
    return streams.shared;
}

void openPingStream(const char* ownSpecifier) {
    closeSharedStream();
    Specifier own(ownSpecifier, false);
    own.setSuffix("ping");
    replaceShared(std::shared_ptr<InterAppStream>(createStream(own.data())), own);
}

void closeSharedStream() {
    replaceShared(nullptr, SoString());
}

} // namespace VoObjects::Hopline
