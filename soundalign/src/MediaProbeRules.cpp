/*
 * Turns FFmpeg stream properties into a video duration in milliseconds and a frame rate. It falls
 * back from stream values to container values and skips zero denominators. It also maps NaN,
 * negative and oversized results into the uint32 range.
 */
#include "MediaProbeRules.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <initializer_list>
#include <limits>

namespace soundalign {
namespace probe_rules {

namespace {

bool IsUsable(AVRational a_tRational) {
    return a_tRational.num != 0 && a_tRational.den != 0;
}

uint32_t ClampToMillis(double a_dMillis) {
    // The negated comparison makes NaN, zero and negative values all give 0.
    if (!(a_dMillis > 0.0)) {
        return 0;
    }
    constexpr double kLargest = std::numeric_limits<uint32_t>::max();
    // Saturates instead of casting, because converting a double beyond the uint32 range is
    // undefined; 5e9 ms gives 4294967295.
    if (a_dMillis >= kLargest) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(a_dMillis);
}

} // namespace

uint32_t DurationInMillis(int64_t a_i64StreamDuration, AVRational a_tStreamTimeBase,
                          int64_t a_i64ContainerDuration) {
    // A duration of 90000 in time base 1/90000 gives 90000 × 1000 × (1/90000) = 1000 ms.
    if (a_i64StreamDuration != AV_NOPTS_VALUE && a_tStreamTimeBase.den != 0) {
        // In doubles throughout: an int64 product with 1000 could overflow.
        return ClampToMillis(static_cast<double>(a_i64StreamDuration) * 1000.0 *
                             (static_cast<double>(a_tStreamTimeBase.num) /
                              static_cast<double>(a_tStreamTimeBase.den)));
    }
    if (a_i64ContainerDuration != AV_NOPTS_VALUE) {
        // A container duration of 2500000 in AV_TIME_BASE units (1000000 per second) gives 2500
        // ms.
        return ClampToMillis(static_cast<double>(a_i64ContainerDuration) * 1000.0 /
                             static_cast<double>(AV_TIME_BASE));
    }
    return 0;
}

double FramesPerSecond(AVRational a_tAverageFrameRate, AVRational a_tRealBaseFrameRate) {
    // An average rate of 30000/1001 gives about 29.97; a 0/0 average falls through to the real
    // base rate.
    for (const AVRational& tRate : {a_tAverageFrameRate, a_tRealBaseFrameRate}) {
        if (IsUsable(tRate)) {
            return static_cast<double>(tRate.num) / static_cast<double>(tRate.den);
        }
    }
    return 0.0;
}

} // namespace probe_rules
} // namespace soundalign
