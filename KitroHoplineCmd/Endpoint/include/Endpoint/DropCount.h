// Counts what a bounded list drops, and tells when to say so: the first drop at once, then at
// most one line a window (ten seconds), so that a flood cannot fill the standard error stream
// either. The drops counted after the last line are said once the flood is over, or when the
// counting ends, so that the last line always gives the whole count.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace VoObjects::Hopline {

// Safe to use from several threads; each answer is the total to say now, 0 when no line is due.
class DropCount {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultWindow{10000};

    // The shortest time between two lines of every count; tests shorten it.
    static void setWindow(std::chrono::milliseconds window);

    // Counts one more drop.
    uint32_t add(Clock::time_point now = Clock::now());
    // A line for the drops counted since the last line, once a whole window has passed since it:
    // drops have stopped, or go on too slowly to be said by `add`. Called on every pass of the
    // loop that owns the list, so the line comes even when nothing arrives any more.
    uint32_t settle(Clock::time_point now = Clock::now());
    // A line for the drops not yet said, whatever the time: the counting ends.
    uint32_t finish();
    // How many were dropped in all.
    uint32_t total() const;

private:
    // With the lock held: the total, recorded as said at `now`, or 0 within a window of the last
    // line.
    uint32_t sayWhenDue(Clock::time_point now);

    mutable std::mutex lock_;
    uint32_t total_ = 0;
    uint32_t said_ = 0; // the total given by the last line, 0 before the first
    Clock::time_point lastSaid_;
};

} // namespace VoObjects::Hopline
