// The decode-ahead ring: however large each step, the decoding thread runs only a bounded number
// of bytes ahead of a slow reader.
#include "DecodeAhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace chromaprint {
namespace {

TEST(DecodeAheadTest, RunsABoundedNumberOfBytesAheadOfASlowReader) {
    // Steps of a megabyte each: 64 of them would fill the ring by count alone.
    constexpr size_t kStepSamples = 1 << 19;
    constexpr size_t kStepBytes = kStepSamples * sizeof(int16_t);
    constexpr size_t kSteps = 48;
    std::atomic<size_t> uiMade{0};
    std::atomic<size_t> uiTaken{0};
    std::atomic<size_t> uiMostAhead{0};
    DecodeAhead tAhead;
    ASSERT_TRUE(tAhead.Start([&](DecodeStep& rStep) {
        // The reader has released at least every step but the one it took last.
        const size_t uiAhead = uiMade - std::min<size_t>(uiMade, uiTaken);
        uiMostAhead = std::max<size_t>(uiMostAhead, uiAhead);
        rStep.tSamples.assign(kStepSamples, static_cast<int16_t>(uiMade % 128));
        rStep.pData = rStep.tSamples.data();
        rStep.uiFrames = kStepSamples;
        rStep.eKind = ++uiMade == kSteps ? DecodeStep::Kind::End : DecodeStep::Kind::Block;
    }));

    size_t uiBlocks = 0;
    for (;;) {
        const DecodeStep& rStep = tAhead.Next();
        ++uiTaken;
        if (rStep.IsLast()) {
            break;
        }
        ++uiBlocks;
        EXPECT_EQ(rStep.pData[0], static_cast<int16_t>((uiTaken - 1) % 128));
        // A slow reader: the decoding thread has all the time it wants to run ahead.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    EXPECT_EQ(uiBlocks, kSteps - 1);
    EXPECT_LE(uiMostAhead * kStepBytes, DecodeAhead::kBytesAhead + 2 * kStepBytes);
}

} // namespace
} // namespace chromaprint
