// Time conversions of the system layer: seconds to the millisecond counts that waits take,
// file times to seconds since 1970, and the millisecond tick count that deadlines use.
#pragma once

#include <cstdint>

namespace nkfoundation::system {

// A wait without a time limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// What a wait answers when its time ran out.
inline constexpr uint32_t kWaitTimeout = 258;

// seconds × 1000 with the fraction dropped; kInfinite above 2147483647 milliseconds. Negative
// and NaN durations answer 0 (no wait).
uint32_t SecondsToMilliseconds(double seconds);
// A file time (100-nanosecond steps since 1601, as two 32-bit halves) as seconds since 1970.
double FileTimeToSeconds(uint32_t high, uint32_t low);
// Milliseconds of a monotonic clock, for deadlines.
uint64_t GetTickCount();

} // namespace nkfoundation::system
