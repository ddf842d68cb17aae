#include "nkfoundation/util/LineRateLimit.h"

namespace nkfoundation::util {

bool LineRateLimit::Admit(Clock::time_point now, uint64_t& unlogged) {
    if (linesInWindow_ == 0 || now - windowStart_ >= kWindow) {
        windowStart_ = now;
        linesInWindow_ = 0;
    }
    if (linesInWindow_ == kLinesPerWindow) {
        ++unlogged_;
        return false;
    }
    ++linesInWindow_;
    unlogged = unlogged_;
    unlogged_ = 0;
    return true;
}

} // namespace nkfoundation::util
