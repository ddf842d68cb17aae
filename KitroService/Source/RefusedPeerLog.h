// The trace a refused client leaves: one WARN line on the library log per refused connection,
// naming the peer's user and process, rate-limited so that a client retrying in a loop cannot
// flood the log.
#pragma once

#include <nkfoundation/util/LineRateLimit.h>
#include <platform/LocalPipe.h>

#include <chrono>
#include <cstdint>
#include <string>

class RefusedPeerLog {
public:
    using Clock = nkfoundation::util::LineRateLimit::Clock;

    // At most this many lines per window; the refusals beyond them are counted, and the next
    // line says how many went unlogged.
    static constexpr int32_t kLinesPerWindow = nkfoundation::util::LineRateLimit::kLinesPerWindow;
    static constexpr Clock::duration kWindow = nkfoundation::util::LineRateLimit::kWindow;

    // The line for a peer refused at now, or empty while the window's lines are used up.
    std::string LineFor(const platform::PeerCredentials& peer, Clock::time_point now);
    // Writes the line for a peer refused now, if any. Called on the accepting thread only.
    void Record(const platform::PeerCredentials& peer);

private:
    nkfoundation::util::LineRateLimit limit_;
};
