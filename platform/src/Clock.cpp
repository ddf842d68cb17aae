/*
 * Reads the real-time clock, so values jump when the system time is set, and formats a seconds
 * count as local time text.
 */
#include "platform/Clock.h"

#include <time.h>

#include <vector>

namespace platform {

namespace {

timespec realTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

int64_t nowSeconds() {
    return static_cast<int64_t>(realTime().tv_sec);
}

double nowMilliseconds() {
    const timespec now = realTime();
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

std::string localTimeText(int64_t secondsSince1970, const char* format, size_t maxLength) {
    const time_t seconds = static_cast<time_t>(secondsSince1970);
    tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // One byte more for strftime's terminating zero; when the text would exceed maxLength,
    // strftime returns 0 and the result is empty.
    std::vector<char> buffer(maxLength + 1);
    const size_t written = ::strftime(buffer.data(), buffer.size(), format, &local);
    return std::string(buffer.data(), written);
}

} // namespace platform
