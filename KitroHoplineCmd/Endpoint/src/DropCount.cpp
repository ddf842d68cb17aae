/*
 * Counts dropped messages and limits how often they are reported: add and settle return the
 * running total when a report is due, else 0, and finish returns a total not yet reported. One
 * window, shared by every counter and set through setWindow, spaces the reports.
 */
#include "Endpoint/DropCount.h"

#include <atomic>

namespace VoObjects::Hopline {

namespace {

std::atomic<int64_t> windowMs{DropCount::kDefaultWindow.count()};

} // namespace

void DropCount::setWindow(std::chrono::milliseconds window) {
    windowMs = window.count();
}

uint32_t DropCount::add(Clock::time_point now) {
    const std::lock_guard<std::mutex> guard(lock_);
    ++total_;
    return sayWhenDue(now);
}

uint32_t DropCount::settle(Clock::time_point now) {
    const std::lock_guard<std::mutex> guard(lock_);
    return total_ != said_ ? sayWhenDue(now) : 0;
}

uint32_t DropCount::finish() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (total_ == said_) {
        return 0;
    }
    said_ = total_;
    return total_;
}

uint32_t DropCount::total() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

uint32_t DropCount::sayWhenDue(Clock::time_point now) {
    // While nothing has been reported yet, a report is due at once.
    if (said_ != 0 && now - lastSaid_ < std::chrono::milliseconds(windowMs.load())) {
        return 0;
    }
    said_ = total_;
    lastSaid_ = now;
    return total_;
}

} // namespace VoObjects::Hopline
