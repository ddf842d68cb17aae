/*
 * Checks that nowSeconds and nowMilliseconds read one clock, agreeing within a small window, and
 * that localTimeText formats a time of day.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(Clock, SecondsAndMillisecondsReadTheSameClock) {
    const int64_t seconds = platform::nowSeconds();
    const double milliseconds = platform::nowMilliseconds();
    EXPECT_GE(milliseconds / 1000.0, static_cast<double>(seconds) - 1.0);
    EXPECT_LE(milliseconds / 1000.0, static_cast<double>(seconds) + 2.0);
}

TEST(Clock, LocalTimeTextFormatsTheTimeOfDay) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // 3665 s is 1 h, 1 min and 5 s past midnight; with TZ forced to UTC the text is 01:01:05 on
    // any host.
    EXPECT_EQ("01:01:05", platform::localTimeText(3665, "%H:%M:%S", 30));
    EXPECT_EQ("", platform::localTimeText(3665, "%H:%M:%S", 4));
}
