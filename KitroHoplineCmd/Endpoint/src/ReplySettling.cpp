// Settling the replies owed on the process's reply streams, and waiting for a clean one.
#include "EchoConversation.h"

#include "Transport/OwedReplies.h"

#include <algorithm>
#include <thread>

namespace VoObjects::Hopline {

namespace {

// The most blocks one look reads from one owed stream: a peer that floods it cannot hold the
// reader there.
constexpr int kMostBlocksPerLook = 32;
// Pause between looks while a request waits for a clean stream or for its target to pay.
constexpr std::chrono::milliseconds kSettlePause(10);

// Notes in `arrived` the sender of every genuine block that reached `stream`. Read only while
// no conversation runs on it (none starts on an owed stream; one that is ending is left alone).
void readArrivals(const std::shared_ptr<InterAppStream>& stream, std::vector<OwedReply>& arrived) {
    std::unique_lock<std::timed_mutex> turn(stream->conversation(), std::try_to_lock);
    if (!turn.owns_lock()) {
        return;
    }
    for (int i = 0; i < kMostBlocksPerLook && stream->hasData() && stream->receive(); ++i) {
        // One block is one reply; anything after its first message is dropped with it.
        const SoString block = stream->takeReceived();
        Message reply;
        reply.parse(block.data());
        if (!reply.isRejected() && !reply.sender.isEmpty()) {
            arrived.push_back({stream, reply.sender});
        }
    }
}

} // namespace

void settleReplies() {
    std::vector<OwedReply> owed = owedReplies();
    if (owed.empty()) {
        return;
    }
    std::vector<OwedReply> arrived;
    std::vector<SoString> gone;
    std::vector<const InterAppStream*> read;
    for (const OwedReply& reply : owed) {
        if (std::find(read.begin(), read.end(), reply.stream.get()) == read.end()) {
            read.push_back(reply.stream.get());
            readArrivals(reply.stream, arrived);
        }
        if (reply.stream->isNameFree(reply.target.data(), reply.stream->isFlat())) {
            gone.push_back(reply.target);
        }
    }
    // Only `arrived` keeps shares of the streams, so that the ones paid off can close.
    owed.clear();
    settleOwedReplies(std::move(arrived), gone);
}

std::shared_ptr<InterAppStream> takeCleanTurn(const SoString& target,
                                              EchoClock::time_point deadline,
                                              std::unique_lock<std::timed_mutex>& turn) {
    for (;;) {
        settleReplies();
        std::shared_ptr<InterAppStream> stream = sharedStream();
        if (stream == nullptr || !stream->isOpen()) {
            return nullptr;
        }
        if ((target.isEmpty() || !owesReply(target)) && isClean(*stream)) {
            if (!takeTurn(*stream, deadline, turn)) {
                return nullptr;
            }
            // The conversation waited for may have left a reply owed on the stream.
            if (isClean(*stream)) {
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
