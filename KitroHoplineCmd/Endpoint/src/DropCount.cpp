#include "Endpoint/DropCount.h"

namespace VoObjects::Hopline {

namespace {

constexpr std::chrono::seconds kNoticeInterval(10);

} // namespace

bool DropCount::add() {
    ++total_;
    const auto now = std::chrono::steady_clock::now();
    if (said_ && now - lastSaid_ < kNoticeInterval) {
        return false;
    }
    said_ = true;
    lastSaid_ = now;
    return true;
}

} // namespace VoObjects::Hopline
