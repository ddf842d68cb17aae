// Settling the replies owed on the process's reply streams, and waiting for a stream to ask on.
#include "EchoConversation.h"

#include "Transport/OwedReplies.h"

#include <algorithm>
#include <thread>

namespace VoObjects::Hopline {

namespace {

// The most blocks one look reads from one owed stream: a peer that floods it cannot hold the
// reader there.
constexpr int kMostBlocksPerLook = 32;
// Pause between looks while a request waits for a stream to ask its target on.
constexpr std::chrono::milliseconds kSettlePause(10);

// Pays the debts of the genuine blocks that reached `stream`. Read only while no conversation
// runs on it: one that runs reads and pays itself.
void readArrivals(InterAppStream& stream) {
    std::unique_lock<std::timed_mutex> turn(stream.conversation(), std::try_to_lock);
    if (!turn.owns_lock()) {
        return;
    }
    for (int i = 0; i < kMostBlocksPerLook; ++i) {
        Message reply;
        bool paid = false;
        if (!readReply(stream, reply, paid)) {
            return;
        }
    }
}

// Whether the debt `reply` ends although its reply has not come: its target's endpoint is gone
// or is no longer the one asked, or the debt has reached its age.
bool hasEnded(const OwedReply& reply, EchoClock::time_point now) {
    if (now - reply.since >= owedReplyAge()) {
        return true;
    }
    const std::optional<EndpointIdentity> holder = reply.stream->endpointIdentity(reply.target);
    return !holder || (reply.asked && *reply.asked != *holder);
}

} // namespace

void settleReplies(const BaseInterAppStream* reading) {
    std::vector<OwedReply> owed = owedReplies();
    if (owed.empty()) {
        return;
    }
    std::vector<const InterAppStream*> read;
    for (const OwedReply& reply : owed) {
        if (reply.stream.get() != reading &&
            std::find(read.begin(), read.end(), reply.stream.get()) == read.end()) {
            read.push_back(reply.stream.get());
            readArrivals(*reply.stream);
        }
    }
    const EchoClock::time_point now = EchoClock::now();
    std::vector<OwedReply> ended;
    for (OwedReply& reply : owed) {
        if (hasEnded(reply, now)) {
            ended.push_back(std::move(reply));
        }
    }
    // Only `ended` keeps shares of the streams, so that the ones owed nothing more can close.
    owed.clear();
    endOwedReplies(std::move(ended));
}

std::shared_ptr<InterAppStream> takeReplyTurn(const SoString& target, bool expectsAnswer,
                                              EchoClock::time_point deadline,
                                              std::unique_lock<std::timed_mutex>& turn) {
    for (;;) {
        settleReplies(nullptr);
        const std::shared_ptr<InterAppStream> shared = sharedStream();
        if (shared == nullptr || !shared->isOpen()) {
            return nullptr;
        }
        if (std::shared_ptr<InterAppStream> stream = replyStreamFor(target)) {
            if (!takeTurn(*stream, deadline, turn)) {
                return nullptr;
            }
            // The conversation waited for may have left the target owing on this stream.
            if (expectsAnswer ? noteOwedReply(stream, target) : mayAsk(*stream, target)) {
                return stream;
            }
            turn.unlock();
        }
        const std::chrono::milliseconds left = timeLeft(deadline);
        if (left.count() <= 0) {
            return nullptr;
        }
        std::this_thread::sleep_for(std::min(left, kSettlePause));
    }
}

} // namespace VoObjects::Hopline
