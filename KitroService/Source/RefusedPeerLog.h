// The trace a refused client leaves: one WARN line on the library log per refused connection,
// naming the peer's user and process, rate-limited so that a client retrying in a loop cannot
// flood the log.
#pragma once

#include <platform/LocalPipe.h>

#include <chrono>
#include <cstdint>
#include <string>

class RefusedPeerLog {
public:
    using Clock = std::chrono::steady_clock;

    // At most this many lines per window; the refusals beyond them are counted, and the next
    // line says how many went unlogged.
    static constexpr int32_t kLinesPerWindow = 5;
    static constexpr Clock::duration kWindow = std::chrono::seconds(10);

    // The line for a peer refused at now, or empty while the window's lines are used up.
    std::string LineFor(const platform::PeerCredentials& peer, Clock::time_point now);
    // Writes the line for a peer refused now, if any. Called on the accepting thread only.
    void Record(const platform::PeerCredentials& peer);

private:
    Clock::time_point windowStart_;
    int32_t linesInWindow_ = 0;
    uint64_t unlogged_ = 0;
};
