/*
 * Turns each refused connection into a rate-limited warning line. LineFor asks the limiter whether
 * a line may be written now and how many refusals went unlogged, and Record writes the line only
 * when LineFor returned one.
 */
#include "RefusedPeerLog.h"

#include <nkfoundation/util/Log.h>

std::string RefusedPeerLog::LineFor(const platform::PeerCredentials& peer, Clock::time_point now) {
    uint64_t unlogged = 0;
    if (!limit_.Admit(now, unlogged)) {
        return std::string();
    }
    std::string line = "Refused a connection from uid " + std::to_string(peer.uid) + ", pid " +
                       std::to_string(peer.pid);
    if (unlogged > 0) {
        line += " (" + std::to_string(unlogged) + " more refused since the last such line)";
    }
    return line;
}

void RefusedPeerLog::Record(const platform::PeerCredentials& peer) {
    const std::string line = LineFor(peer, Clock::now());
    if (!line.empty()) {
        nkfoundation::util::LogAtLevel(nkfoundation::util::kLogWarn, "%s", line.c_str());
    }
}
