#include "RefusedPeerLog.h"

#include <nkfoundation/util/Log.h>

std::string RefusedPeerLog::LineFor(const platform::PeerCredentials& peer, Clock::time_point now) {
    if (linesInWindow_ == 0 || now - windowStart_ >= kWindow) {
        windowStart_ = now;
        linesInWindow_ = 0;
    }
    if (linesInWindow_ == kLinesPerWindow) {
        ++unlogged_;
        return std::string();
    }
    ++linesInWindow_;
    std::string line = "Refused a connection from uid " + std::to_string(peer.uid) + ", pid " +
                       std::to_string(peer.pid);
    if (unlogged_ > 0) {
        line += " (" + std::to_string(unlogged_) + " more refused since the last such line)";
        unlogged_ = 0;
    }
    return line;
}

void RefusedPeerLog::Record(const platform::PeerCredentials& peer) {
    const std::string line = LineFor(peer, Clock::now());
    if (!line.empty()) {
        nkfoundation::util::LogAtLevel(nkfoundation::util::kLogWarn, "%s", line.c_str());
    }
}
