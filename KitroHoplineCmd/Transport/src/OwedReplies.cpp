// The replies owed on the process's reply streams, and the choice of a stream to ask a target on.
#include "ReplyStreams.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr std::chrono::milliseconds kDefaultOwedReplyAge(60000);

std::atomic<std::chrono::milliseconds::rep> owedAge{kDefaultOwedReplyAge.count()};
std::atomic<uint64_t> lastDebtId{0};

std::vector<OwedReply>::iterator
findDebt(std::vector<OwedReply>& owed, const BaseInterAppStream& stream, const SoString& target) {
    return std::find_if(owed.begin(), owed.end(), [&](const OwedReply& reply) {
        return reply.stream.get() == &stream && isSameEndpointName(reply.target, target);
    });
}

// The number of streams `target` owes on; it owes at most one reply on each.
size_t owingStreams(const std::vector<OwedReply>& owed, const SoString& target) {
    return static_cast<size_t>(std::count_if(owed.begin(), owed.end(), [&](const OwedReply& reply) {
        return isSameEndpointName(reply.target, target);
    }));
}

bool mayAskLocked(const ReplyStreams& streams, const BaseInterAppStream& stream,
                  const SoString& target) {
    const bool owesThere =
        std::any_of(streams.owed.begin(), streams.owed.end(), [&](const OwedReply& reply) {
            return reply.stream.get() == &stream && isSameEndpointName(reply.target, target);
        });
    return !owesThere && owingStreams(streams.owed, target) < kMostOwingStreams;
}

} // namespace

std::chrono::milliseconds owedReplyAge() {
    return std::chrono::milliseconds(owedAge.load());
}

void setOwedReplyAge(std::chrono::milliseconds age) {
    owedAge.store(age.count());
}

std::shared_ptr<InterAppStream> replyStreamFor(const SoString& target) {
    ReplyStreams& streams = replyStreams();
    std::lock_guard<std::mutex> guard(streams.guard);
    if (streams.shared == nullptr || !streams.shared->isOpen() ||
        owingStreams(streams.owed, target) >= kMostOwingStreams) {
        return nullptr;
    }
    if (mayAskLocked(streams, *streams.shared, target)) {
        return streams.shared;
    }
    for (const OwedReply& reply : streams.owed) {
        if (mayAskLocked(streams, *reply.stream, target)) {
            return reply.stream;
        }
    }
    // Opened while the owed streams still hold their names, so the fresh one takes none of
    // them; the old shared stream stays, held by the target's debt on it.
    std::shared_ptr<InterAppStream> fresh(createStream(streams.requestedName.data()));
    if (fresh == nullptr) {
        return nullptr;
    }
    streams.shared = fresh;
    return fresh;
}

bool mayAsk(const BaseInterAppStream& stream, const SoString& target) {
    ReplyStreams& streams = replyStreams();
    std::lock_guard<std::mutex> guard(streams.guard);
    return mayAskLocked(streams, stream, target);
}

bool noteOwedReply(const std::shared_ptr<InterAppStream>& stream, const SoString& target) {
    ReplyStreams& streams = replyStreams();
    std::lock_guard<std::mutex> guard(streams.guard);
    if (stream == nullptr || !mayAskLocked(streams, *stream, target)) {
        return false;
    }
    streams.owed.push_back(
        {stream, target, std::nullopt, std::chrono::steady_clock::now(), ++lastDebtId});
    return true;
}

void noteAskedEndpoint(const BaseInterAppStream& stream, const SoString& target) {
    ReplyStreams& streams = replyStreams();
    std::shared_ptr<InterAppStream> owedOn;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> guard(streams.guard);
        const auto debt = findDebt(streams.owed, stream, target);
        if (debt == streams.owed.end()) {
            return;
        }
        owedOn = debt->stream;
        id = debt->id;
    }
    // Probed without the guard: it looks at the file system.
    const std::optional<EndpointIdentity> asked = owedOn->endpointIdentity(target);
    Released released{std::move(owedOn)};
    std::lock_guard<std::mutex> guard(streams.guard);
    for (OwedReply& reply : streams.owed) {
        if (reply.id == id) {
            reply.asked = asked;
            // Aged from the write: no debt ends by age sooner.
            reply.since = std::chrono::steady_clock::now();
        }
    }
    // A target already gone leaves its debt without an endpoint: the next look ends it.
}

bool payOwedReply(const BaseInterAppStream& stream, const SoString& sender) {
    ReplyStreams& streams = replyStreams();
    Released released;
    std::lock_guard<std::mutex> guard(streams.guard);
    const auto debt = findDebt(streams.owed, stream, sender);
    if (debt == streams.owed.end()) {
        return false;
    }
    released.push_back(std::move(debt->stream));
    streams.owed.erase(debt);
    return true;
}

std::vector<OwedReply> owedReplies() {
    ReplyStreams& streams = replyStreams();
    std::lock_guard<std::mutex> guard(streams.guard);
    return streams.owed;
}

void endOwedReplies(std::vector<OwedReply> ended) {
    ReplyStreams& streams = replyStreams();
    Released released;
    std::lock_guard<std::mutex> guard(streams.guard);
    for (auto entry = streams.owed.begin(); entry != streams.owed.end();) {
        const bool ends = std::any_of(ended.begin(), ended.end(),
                                      [&](const OwedReply& end) { return end.id == entry->id; });
        if (ends) {
            released.push_back(std::move(entry->stream));
            entry = streams.owed.erase(entry);
        } else {
            ++entry;
        }
    }
    for (OwedReply& end : ended) {
        released.push_back(std::move(end.stream));
    }
}

} // namespace VoObjects::Hopline
