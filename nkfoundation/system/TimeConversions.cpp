/*
 * Turns seconds into clamped millisecond waits and file times into Unix seconds, and reads a
 * monotonic millisecond tick count.
 */
#include "nkfoundation/system/TimeConversions.h"

#include <time.h>

namespace nkfoundation::system {

uint32_t SecondsToMilliseconds(double seconds) {
    const double milliseconds = seconds * 1000;
    if (milliseconds > 2147483647.0) {
        return kInfinite;
    }
    // The test is negated so that NaN, which fails every comparison, also answers 0.
    if (!(milliseconds > 0)) {
        return 0;
    }
    return static_cast<uint32_t>(milliseconds);
}

double FileTimeToSeconds(uint32_t high, uint32_t low) {
    // Each step of high is worth 2^32 × 100 ns = 429.4967296 s, and the subtraction moves the
    // origin from 1601 to 1970.
    return high * 429.4967296 + low / 10000000.0 - 11644473600.0;
}

uint64_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace nkfoundation::system
