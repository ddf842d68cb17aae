// What a request host lets its peers hold: how long a peer may take over the handshake, over
// sending one request and over taking one reply, how many connections are served at once, how
// many of them one ordinary user may hold, and how much memory one user's requests may take. Each
// connection holds a thread and a descriptor, so these bounds keep idle or stalled peers from
// exhausting the process or locking root out.
#pragma once

#include <cstdint>

namespace nkfoundation::ncomm {

// A peer that has not completed the handshake within this many seconds is closed, however it
// spaces its bytes.
inline constexpr double kHandshakeTimeoutSeconds = 10;

// Once the first byte of a request has arrived, the whole request must arrive within this many
// seconds; each reply (and each progress message) must be taken by the peer within as many.
// A peer idle between requests is never timed out, and a command may run as long as it needs.
inline constexpr double kRequestTimeoutSeconds = 10;
inline constexpr double kReplyTimeoutSeconds = 10;

// Connections served at once, well under the usual descriptor limit. At the bound the host
// stops accepting until one ends: further peers wait in the pipe's listen queue (whose backlog
// is far larger) and are served, not refused.
inline constexpr int32_t kMaxServedConnections = 256;

// Connections that one peer user other than root may hold at once, those still in the
// handshake included: three quarters of the bound, so the rest always stays free for root
// (which may use the whole bound). A connection beyond its user's share is closed as soon as
// it is accepted.
inline constexpr int32_t kMaxConnectionsPerUser = kMaxServedConnections / 4 * 3;

// Memory that the requests one peer user is sending, and the handshakes of its connections,
// may make the process hold at once, across all its connections: their wire bytes and what
// they decode into, estimated as they are read. Each user has a budget of its own, root too;
// connections whose user cannot be read share one. A value that would go over its user's
// budget is refused like a value over its own caps. Far above any real request, and the
// ceiling a user holding its whole share of connections can make the host take.
inline constexpr uint64_t kMemoryBudgetPerUser = uint64_t{256} << 20;

struct ServingLimits {
    double handshakeTimeoutSeconds = kHandshakeTimeoutSeconds;
    int32_t maxServedConnections = kMaxServedConnections;
    double requestTimeoutSeconds = kRequestTimeoutSeconds;
    double replyTimeoutSeconds = kReplyTimeoutSeconds;
    int32_t maxConnectionsPerUser = kMaxConnectionsPerUser;
    uint64_t memoryBudgetPerUser = kMemoryBudgetPerUser;
};

} // namespace nkfoundation::ncomm
