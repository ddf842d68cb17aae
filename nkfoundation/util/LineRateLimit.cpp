/*
 * Admits at most kLinesPerWindow lines per window and counts refused lines in unlogged_. That
 * count goes out with the next admitted line, or through TakeDueCount once the window has ended.
 */
#include "nkfoundation/util/LineRateLimit.h"

namespace nkfoundation::util {

bool LineRateLimit::Admit(Clock::time_point now, uint64_t& unlogged) {
    // A new window starts at the first line after an idle spell, or once the old window has ended.
    if (linesInWindow_ == 0 || WindowEnded(now)) {
        windowStart_ = now;
        linesInWindow_ = 0;
    }
    if (linesInWindow_ == kLinesPerWindow) {
        ++unlogged_;
        return false;
    }
    ++linesInWindow_;
    unlogged = TakeCount();
    return true;
}

std::optional<LineRateLimit::Clock::time_point> LineRateLimit::CountDueAt() const {
    if (unlogged_ == 0) {
        return std::nullopt;
    }
    // Refused lines become due when the current window ends.
    return windowStart_ + window_;
}

uint64_t LineRateLimit::TakeDueCount(Clock::time_point now) {
    return WindowEnded(now) ? TakeCount() : 0;
}

uint64_t LineRateLimit::TakeCount() {
    const uint64_t count = unlogged_;
    unlogged_ = 0;
    return count;
}

// The limiter is spent once nothing is owed and no window is still running.
bool LineRateLimit::IsSpent(Clock::time_point now) const {
    return unlogged_ == 0 && (linesInWindow_ == 0 || WindowEnded(now));
}

} // namespace nkfoundation::util
