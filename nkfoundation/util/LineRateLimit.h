// A budget of log lines for events that a peer can cause at will (refused or lost
// connections): at most a number of lines per window of time. Events beyond it are counted,
// and the next line written says how many went unlogged, so a flood costs a few lines.
#pragma once

#include <chrono>
#include <cstdint>

namespace nkfoundation::util {

class LineRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    // The budget of the service's peer logs: 5 lines per 10 seconds.
    static constexpr int32_t kLinesPerWindow = 5;
    static constexpr Clock::duration kWindow = std::chrono::seconds(10);

    // Whether an event at now may have its line. When it may, unlogged is set to the events
    // passed over since the last line, and the count starts again. Not thread-safe.
    bool Admit(Clock::time_point now, uint64_t& unlogged);

private:
    Clock::time_point windowStart_;
    int32_t linesInWindow_ = 0;
    uint64_t unlogged_ = 0;
};

} // namespace nkfoundation::util
