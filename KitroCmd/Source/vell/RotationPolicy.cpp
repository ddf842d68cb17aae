/*
 * Trace and debug get their own size limits; every other level shares limitOtherwise.
 */
#include "vell/RotationPolicy.h"

#include "vell/Levels.h"

namespace vell {

std::uint64_t RotationPolicy::limitFor(int level) const {
    if (level == kLevelTrace) {
        return limitAtTrace;
    }
    return level == kLevelDebug ? limitAtDebug : limitOtherwise;
}

} // namespace vell
