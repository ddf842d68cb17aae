// Wall-clock readings shared by the messaging layer: whole seconds and fractional milliseconds
// since 1970-01-01 00:00 UTC, plus the local time of day of such a second count.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Seconds since 1970 (UTC), from the real-time clock.
int64_t nowSeconds();

// Milliseconds since 1970 (UTC) with sub-millisecond precision, from the real-time clock.
double nowMilliseconds();

// The local time of day of `secondsSince1970` formatted by strftime with `format`; empty when
// the time cannot be converted or the result does not fit in `maxLength` characters.
std::string localTimeText(int64_t secondsSince1970, const char* format, size_t maxLength);

} // namespace platform
