#include "PutOffRequests.h"

#include <cstdio>
#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr std::chrono::seconds kNoticeInterval(10);

} // namespace

void PutOffRequests::add(const Message& request) {
    if (requests_.size() >= kLimit) {
        // The oldest has waited longest, and its asker has most likely given up on it.
        requests_.pop_front();
        noteDrop();
    }
    requests_.push_back(request);
}

std::deque<Message> PutOffRequests::takeAll() {
    return std::exchange(requests_, {});
}

void PutOffRequests::noteDrop() {
    ++dropped_;
    const auto now = std::chrono::steady_clock::now();
    if (said_ && now - lastSaid_ < kNoticeInterval) {
        return;
    }
    std::fprintf(stderr,
                 "Messaging: requests for diagnostics dropped, %u in all; at most %zu wait at a "
                 "time.\n",
                 dropped_, kLimit);
    said_ = true;
    lastSaid_ = now;
}

} // namespace VoObjects::Hopline
