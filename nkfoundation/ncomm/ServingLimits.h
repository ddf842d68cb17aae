// What a request host lets its peers hold: how long a peer may take over the handshake and how
// many connections are served at once. Each connection holds a thread and a descriptor, so both
// bounds keep idle or stalled peers from exhausting the process.
#pragma once

#include <cstdint>

namespace nkfoundation::ncomm {

// A peer that has not completed the handshake within this many seconds is closed, however it
// spaces its bytes.
inline constexpr double kHandshakeTimeoutSeconds = 10;

// Connections served at once, well under the usual descriptor limit. At the bound the host
// stops accepting until one ends: further peers wait in the pipe's listen queue (whose backlog
// is far larger) and are served, not refused.
inline constexpr int32_t kMaxServedConnections = 256;

struct ServingLimits {
    double handshakeTimeoutSeconds = kHandshakeTimeoutSeconds;
    int32_t maxServedConnections = kMaxServedConnections;
};

} // namespace nkfoundation::ncomm
