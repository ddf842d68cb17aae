/*
 * Keeps the bounded list of put-off requests. textLengths_ and heldText_ stay in step with
 * requests_ on every add and take. Each drop is counted in drops_, which sayDrops reports when the
 * count is not 0.
 */
#include "PutOffRequests.h"

#include <cstdio>
#include <utility>

namespace VoObjects::Hopline {

void PutOffRequests::add(const Message& request, size_t textLength) {
    // With 64 held, one new request drops the oldest. The loop stops at an empty list, so a single
    // text over kTextLimit is still held.
    while (!requests_.empty() &&
           (requests_.size() >= kLimit || heldText_ + textLength > kTextLimit)) {
        // The oldest has waited longest, and its asker has most likely given up on it.
        heldText_ -= textLengths_.front();
        textLengths_.pop_front();
        requests_.pop_front();
        sayDrops(drops_.add());
    }
    requests_.push_back(request);
    textLengths_.push_back(textLength);
    heldText_ += textLength;
}

std::deque<Message> PutOffRequests::takeAll() {
    textLengths_.clear();
    heldText_ = 0;
    // exchange returns the held requests and leaves requests_ empty.
    return std::exchange(requests_, {});
}

void PutOffRequests::settleDrops() {
    sayDrops(drops_.settle());
}

void PutOffRequests::finishDrops() {
    sayDrops(drops_.finish());
}

void PutOffRequests::sayDrops(uint32_t total) {
    if (total != 0) {
        std::fprintf(stderr,
                     "Messaging: requests for diagnostics dropped, %u in all; at most %zu wait at "
                     "a time.\n",
                     total, kLimit);
    }
}

} // namespace VoObjects::Hopline
