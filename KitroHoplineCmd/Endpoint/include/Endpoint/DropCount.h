// Counts what a bounded list drops, and tells when a drop is to be said: at most once every ten
// seconds, so that a flood cannot fill the standard error stream either.
#pragma once

#include <chrono>
#include <cstdint>

namespace VoObjects::Hopline {

class DropCount {
public:
    // Counts one more drop; true when it is to be said now.
    bool add();
    // How many were dropped in all.
    uint32_t total() const { return total_; }

private:
    uint32_t total_ = 0;
    std::chrono::steady_clock::time_point lastSaid_;
    bool said_ = false;
};

} // namespace VoObjects::Hopline
