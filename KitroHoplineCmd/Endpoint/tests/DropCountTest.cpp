#include "Endpoint/DropCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using VoObjects::Hopline::DropCount;

class DropCountTest : public ::testing::Test {
protected:
    void SetUp() override { DropCount::setWindow(DropCount::kDefaultWindow); }
};

// A flood: the first drop is said at once, then at most one line in ten seconds; the drops after
// the last line are said a window after it even when no drop comes any more, and once only;
// when the counting ends, whatever was not said yet is said at once.
TEST_F(DropCountTest, LinesComeAtMostOnceAWindowAndTheLastGivesTheWholeCount) {
    enum Step { kAdd, kSettle, kFinish };
    const struct {
        Step step;
        int atMs;
        uint32_t said; // 0: no line
    } steps[] = {
        {kSettle, 0, 0},     {kAdd, 0, 1},        {kAdd, 10, 0},       {kSettle, 9999, 0},
        {kAdd, 10000, 3},    {kAdd, 12000, 0},    {kAdd, 19999, 0},    {kSettle, 19999, 0},
        {kSettle, 20000, 5}, {kSettle, 40000, 0}, {kAdd, 41000, 6},    {kAdd, 41001, 0},
        {kFinish, 41002, 7}, {kFinish, 41003, 0}, {kSettle, 60000, 0},
    };
    DropCount drops;
    const DropCount::Clock::time_point start = DropCount::Clock::now();
    for (const auto& test : steps) {
        const auto at = start + std::chrono::milliseconds(test.atMs);
        const uint32_t said = test.step == kAdd      ? drops.add(at)
                              : test.step == kSettle ? drops.settle(at)
                                                     : drops.finish();
        EXPECT_EQ(test.said, said) << "step " << test.step << " at " << test.atMs << " ms";
    }
    EXPECT_EQ(7u, drops.total());
}

} // namespace
