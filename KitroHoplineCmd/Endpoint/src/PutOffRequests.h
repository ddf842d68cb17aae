// Requests that the pump thread answers by asking other applications ("DIAGNOSTICS", "INFO"),
// held until it answers them together. Any peer of the user can send them faster than answers
// are gathered, so the list has bounds, on its requests and on the length of their texts: past
// either the oldest request is dropped and counted, so that a request made after a flood is still
// answered; the drops are said on the standard error stream at most once every ten seconds, and
// their whole count once they stop.
#pragma once

#include "Endpoint/DropCount.h"
#include "Hopline/Message.h"

#include <cstdint>
#include <deque>

namespace VoObjects::Hopline {

class PutOffRequests {
public:
    // More than any application asks at once; few enough that one round of answers is quick.
    static constexpr size_t kLimit = 64;
    // The most bytes of request text held at once: far more than any number of real requests
    // fill, whose bodies are short; a single longer request is still held, alone.
    static constexpr size_t kTextLimit = 1 << 20;

    // Holds `request`, received as `textLength` bytes of text, for the next round, dropping the
    // oldest while the list is full.
    void add(const Message& request, size_t textLength);
    bool isEmpty() const { return requests_.empty(); }
    // The requests held so far, oldest first; the list is empty afterwards.
    std::deque<Message> takeAll();
    // How many requests were dropped in all.
    uint32_t droppedCount() const { return drops_.total(); }
    // Says the drops not yet said once they have stopped for a while (see DropCount::settle);
    // the owner calls it on every pass.
    void settleDrops();
    // Says the drops not yet said: the owner stops.
    void finishDrops();

private:
    // Writes the line that gives `total` drops; nothing for 0.
    static void sayDrops(uint32_t total);

    std::deque<Message> requests_;
    // The text length of each request held, in the same order, and their sum.
    std::deque<size_t> textLengths_;
    size_t heldText_ = 0;
    DropCount drops_;
};

} // namespace VoObjects::Hopline
