// A budget of log lines for events that a peer can cause at will (refused or lost
// connections): at most a number of lines per window of time. Events beyond it are counted,
// and the next line written says how many went unlogged, so a flood costs a few lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace nkfoundation::util {

class LineRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    // The budget of the service's peer logs: 5 lines per 10 seconds.
    static constexpr int32_t kLinesPerWindow = 5;
    static constexpr Clock::duration kWindow = std::chrono::seconds(10);

    explicit LineRateLimit(Clock::duration window = kWindow) : window_(window) {}

    // Whether an event at now may have its line. When it may, unlogged is set to the events
    // passed over since the last line, and the count starts again. Not thread-safe.
    bool Admit(Clock::time_point now, uint64_t& unlogged);

    // When the events passed over in the current window may be told in a line of their own:
    // the end of that window; none while no event is waiting to be told.
    std::optional<Clock::time_point> CountDueAt() const;
    // Once the current window has ended by now, the events passed over in it (possibly 0), and
    // the count starts again; 0 before then.
    uint64_t TakeDueCount(Clock::time_point now);
    // The events passed over and not yet told, whatever the window; the count starts again.
    uint64_t TakeCount();
    // Whether the budget is as good as new at now: its window has ended and no event waits to
    // be told.
    bool IsSpent(Clock::time_point now) const;

private:
    bool WindowEnded(Clock::time_point now) const { return now - windowStart_ >= window_; }

    Clock::duration window_;
    Clock::time_point windowStart_;
    int32_t linesInWindow_ = 0;
    uint64_t unlogged_ = 0;
};

} // namespace nkfoundation::util
