// The window search on crafted fingerprint lists: every build against a plain reference, and the
// calculator's statuses, outputs and offsets at the edges.
#include "OffsetSearch.h"

#include "LogFixture.h"
#include "soundalign/CFingerprintCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace soundalign {
namespace {

// A Mersenne Twister seeded with uiSeed fills uiCount 32-bit items, so every run and every kernel
// sees the same lists.
FingerprintList RandomItems(size_t uiCount, uint32_t uiSeed) {
    std::mt19937 tGenerator(uiSeed);
    FingerprintList tItems(uiCount);
    for (auto& uiItem : tItems) {
        uiItem = tGenerator();
    }
    return tItems;
}

// Copies uiCount items starting at uiFrom; the caller keeps uiFrom + uiCount within rItems.
FingerprintList Slice(const FingerprintList& rItems, size_t uiFrom, size_t uiCount) {
    return FingerprintList(rItems.begin() + static_cast<long>(uiFrom),
                           rItems.begin() + static_cast<long>(uiFrom + uiCount));
}

// Flips uiBits distinct bits spread over the first 150 items.
void FlipBits(FingerprintList& rItems, uint32_t uiBits) {
    // Bit uiBit goes to item uiBit % 150 at position uiBit / 150, so each (item, bit) pair is hit
    // once. 40 flips bit 0 of items 0..39; 999 flips bits 0..5 of all items plus bit 6 of items
    // 0..98. uiBits must stay below 4800 to keep the shift in range.
    for (uint32_t uiBit = 0; uiBit < uiBits; ++uiBit) {
        rItems[uiBit % kMatchWindowItems] ^= 1u << (uiBit / kMatchWindowItems);
    }
}

// The search written out plainly: scores for every position (partial overlaps included), the
// minimum over positions 0 .. n-151 and the sum over 1 .. n-151.
WindowScores ReferenceScores(const FingerprintList& rHaystack, const FingerprintList& rNeedle) {
    const size_t uiCount = rHaystack.size();
    std::vector<uint32_t> tScores(uiCount, 0);
    for (size_t uiPosition = 0; uiPosition < uiCount; ++uiPosition) {
        // Near the end fewer than 150 items overlap, so those positions sum over a shorter window.
        for (size_t uiItem = 0; uiItem < kMatchWindowItems && uiPosition + uiItem < uiCount;
             ++uiItem) {
            tScores[uiPosition] += static_cast<uint32_t>(
                __builtin_popcount(rNeedle[uiItem] ^ rHaystack[uiPosition + uiItem]));
        }
    }
    // Position 0 seeds the minimum and the index, but it is not added to the sum.
    WindowScores tResult{tScores[0], 0, 0};
    // The loop stops at n - 151, so the last full overlap n - 150 is never a candidate. For n of
    // 150 or 151 the loop never runs, and the result stays at position 0 with a sum of 0.
    for (size_t uiPosition = 1; uiPosition + 151 <= uiCount; ++uiPosition) {
        tResult.uiSum += tScores[uiPosition];
        // Strict less-than keeps the earliest of equal scores.
        if (tScores[uiPosition] < tResult.uiMinimum) {
            tResult.uiMinimum = tScores[uiPosition];
            tResult.uiIndex = static_cast<uint32_t>(uiPosition);
        }
    }
    return tResult;
}

TEST(PopcountTableTest, HoldsTheBitCountOfEveryByte) {
    for (unsigned uiByte = 0; uiByte < 256; ++uiByte) {
        // Each of the 256 byte values is checked against the compiler's popcount.
        EXPECT_EQ(popcount_table_8bit[uiByte], __builtin_popcount(uiByte)) << uiByte;
    }
}

class SearchKernelTest : public ::testing::TestWithParam<PopcountKernel> {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body, so a processor without a build's instructions
        // reports that build as skipped instead of failing it.
        if (!IsKernelSupported(GetParam())) {
            GTEST_SKIP() << "this processor lacks the instructions of this build";
        }
    }
};

TEST_P(SearchKernelTest, AgreesWithThePlainSearch) {
    // Sizes around the 16- and 64-position blocks and the two-item pairs, with and without a
    // match.
    for (size_t uiCount :
         {150, 151, 152, 165, 166, 167, 182, 213, 214, 215, 278, 279, 301, 1000, 4097}) {
        // The seed is the size, so each size gets its own haystack.
        const FingerprintList tHaystack = RandomItems(uiCount, static_cast<uint32_t>(uiCount));
        for (bool bPlanted : {false, true}) {
            // The planted needle is the middle 150 items, starting at 425 for 1000 items.
            // Otherwise the needle is random with a fixed seed.
            FingerprintList tNeedle =
                bPlanted ? Slice(tHaystack, (uiCount - 150) / 2, 150) : RandomItems(150, 7);
            // With 40 bits flipped, the planted position scores 40 instead of 0, so the kernels
            // must find a nonzero minimum.
            FlipBits(tNeedle, 40);
            const WindowScores tExpected = ReferenceScores(tHaystack, tNeedle);
            const WindowScores tActual =
                ScoreWindowPositions(GetParam(), tHaystack.data(), uiCount, tNeedle.data());
            EXPECT_EQ(tActual.uiMinimum, tExpected.uiMinimum) << uiCount;
            EXPECT_EQ(tActual.uiIndex, tExpected.uiIndex) << uiCount;
            EXPECT_EQ(tActual.uiSum, tExpected.uiSum) << uiCount;
        }
    }
}

TEST_P(SearchKernelTest, EqualBestScoresKeepTheEarliestPositionInAndAcrossBlocks) {
    // The window at 300 is copied to 310 (same 64-position block) and to 700 (a later block).
    FingerprintList tHaystack = RandomItems(1000, 11);
    for (size_t uiCopy : {310, 700}) {
        std::copy(tHaystack.begin() + 300, tHaystack.begin() + 450,
                  tHaystack.begin() + static_cast<long>(uiCopy));
    }
    FingerprintList tNeedle = Slice(tHaystack, 300, 150);
    FlipBits(tNeedle, 40);
    const WindowScores tExpected = ReferenceScores(tHaystack, tNeedle);
    // The plain search has to pick 300 among the equal scores first, or the check on the kernel
    // below would rest on a wrong premise.
    ASSERT_EQ(tExpected.uiIndex, 300u);

    const WindowScores tActual =
        ScoreWindowPositions(GetParam(), tHaystack.data(), tHaystack.size(), tNeedle.data());
    EXPECT_EQ(tActual.uiMinimum, tExpected.uiMinimum);
    // The kernel must keep 300 over the tie at 310 in the same 64-position block and over the tie
    // at 700 in a later block.
    EXPECT_EQ(tActual.uiIndex, 300u);
    EXPECT_EQ(tActual.uiSum, tExpected.uiSum);
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, SearchKernelTest,
                         ::testing::Values(PopcountKernel::ByteTable, PopcountKernel::Popcnt,
                                           PopcountKernel::Avx512),
                         [](const ::testing::TestParamInfo<PopcountKernel>& rInfo) {
                             // Names each instance after its build in test output. The fallback
                             // gives the lambda a return on every path.
                             switch (rInfo.param) {
                             case PopcountKernel::ByteTable:
                                 return "ByteTable";
                             case PopcountKernel::Popcnt:
                                 return "Popcnt";
                             case PopcountKernel::Avx512:
                                 return "Avx512";
                             }
                             return "Unknown";
                         });

class FindOffsetTest : public test::LogFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first so the log capture is ready before the calculator is made. An
        // ASSERT failure here stops the test before its body.
        test::LogFixture::SetUp();
        ASSERT_EQ(CFingerprintCalculator::GetInstance(m_pCalculator), SOUNDALIGN_STATUS_SUCCESS);
    }

    SOUNDALIGN_STATUS_E Find(const FingerprintList& rHaystack, const FingerprintList& rNeedle) {
        // The member outputs are passed by reference, so each test reads what FindOffset wrote or
        // finds kUnwritten still there.
        return m_pCalculator->FindOffset(m_uiOffset, rHaystack, rNeedle, m_uiMinimum, m_uiAverage,
                                         m_uiWindowLength);
    }

    CFingerprintCalculatorUniquePtr m_pCalculator;
    // Untouched outputs keep this value.
    static constexpr uint32_t kUnwritten = 77777;
    uint32_t m_uiOffset = kUnwritten;
    uint32_t m_uiMinimum = kUnwritten;
    uint32_t m_uiAverage = kUnwritten;
    uint32_t m_uiWindowLength = kUnwritten;
};

TEST_F(FindOffsetTest, ListsShorterThanTheWindowWriteNothing) {
    struct Case {
        size_t uiHaystack;
        size_t uiNeedle;
    };
    // Either list one item short of the window, or both lists empty, gives HAYSTACK_TOO_SHORT
    // before any output is written.
    for (const Case& rCase : {Case{149, 150}, Case{150, 149}, Case{0, 0}}) {
        const FingerprintList tHaystack = RandomItems(rCase.uiHaystack, 1);
        const FingerprintList tNeedle = RandomItems(rCase.uiNeedle, 2);
        EXPECT_EQ(Find(tHaystack, tNeedle), SOUNDALIGN_STATUS_HAYSTACK_TOO_SHORT);
        EXPECT_EQ(m_uiOffset, kUnwritten);
        EXPECT_EQ(m_uiMinimum, kUnwritten);
        EXPECT_EQ(m_uiAverage, kUnwritten);
        EXPECT_EQ(m_uiWindowLength, kUnwritten);
    }
    // Both one-short cases share the number 149, so two warnings match; the empty case's warning
    // does not.
    EXPECT_EQ(CountInLog("WARN  | Number of fingerprints in the haystack is less than the needed "
                         "length to match. So cannot find offset. 149"),
              2);
}

TEST_F(FindOffsetTest, HaystacksOf150And151HaveOnlyPositionZero) {
    for (size_t uiCount : {150, 151}) {
        const FingerprintList tHaystack = RandomItems(uiCount, 3);
        // The needle is the haystack's last 150 items. At 150 items that is position 0, scoring 0
        // and matching. At 151 it sits at position 1, which is never searched, so only the random
        // position 0 is scored and there is no match.
        FingerprintList tNeedle = Slice(tHaystack, uiCount - 150, 150);
        EXPECT_EQ(Find(tHaystack, tNeedle),
                  uiCount == 150 ? SOUNDALIGN_STATUS_SUCCESS : SOUNDALIGN_STATUS_NO_MATCH);
        // No position past 0 is summed, so the average is 0 in both runs.
        EXPECT_EQ(m_uiAverage, 0u);
        EXPECT_EQ(m_uiWindowLength, 150u);
    }
    // Checked after the loop: the 151 run's NO_MATCH leaves the 0 written by the 150 run.
    EXPECT_EQ(m_uiOffset, 0u);
}

TEST_F(FindOffsetTest, EqualScoresKeepTheEarliestPosition) {
    // Items 3 .. 156 repeat with period 4, so positions 3 and 7 (and no others) score 0.
    FingerprintList tHaystack = RandomItems(400, 4);
    for (size_t uiItem = 7; uiItem < 157; ++uiItem) {
        tHaystack[uiItem] = tHaystack[uiItem - 4];
    }
    // The needle is items 3..152. Position 7 reads items 7..156, which equal it by the period, so
    // position 7 ties with 3 at a score of 0.
    const FingerprintList tNeedle = Slice(tHaystack, 3, 150);

    ASSERT_EQ(Find(tHaystack, tNeedle), SOUNDALIGN_STATUS_SUCCESS);
    // The tie between 3 and 7 resolves to 3.
    EXPECT_EQ(m_uiMinimum, 0u);
    EXPECT_EQ(m_uiOffset, 278u); // 3 items of 1024 samples at 11025 Hz
}

TEST_F(FindOffsetTest, ABestScoreOf999MatchesAnd1000DoesNot) {
    const FingerprintList tHaystack = RandomItems(400, 5);
    for (uint32_t uiBits : {999u, 1000u}) {
        // The needle is taken at 10, so after FlipBits position 10 scores exactly uiBits.
        FingerprintList tNeedle = Slice(tHaystack, 10, 150);
        FlipBits(tNeedle, uiBits);
        const WindowScores tExpected = ReferenceScores(tHaystack, tNeedle);
        // Reset before each run, so the 1000 case shows that NO_MATCH leaves the offset unwritten
        // instead of keeping the 999 run's 928.
        m_uiOffset = kUnwritten;

        const SOUNDALIGN_STATUS_E eStatus = Find(tHaystack, tNeedle);

        EXPECT_EQ(m_uiMinimum, uiBits);
        // Integer division of the sum over positions 1..249 by the haystack's 400 items, not by
        // the 249 positions summed.
        EXPECT_EQ(m_uiAverage, tExpected.uiSum / 400);
        EXPECT_EQ(m_uiWindowLength, 150u);
        // 999 is the highest best score that matches. 1000 is refused, while the minimum, average
        // and window length are still written.
        if (uiBits == 999) {
            EXPECT_EQ(eStatus, SOUNDALIGN_STATUS_SUCCESS);
            EXPECT_EQ(m_uiOffset, 928u);
        } else {
            EXPECT_EQ(eStatus, SOUNDALIGN_STATUS_NO_MATCH);
            EXPECT_EQ(m_uiOffset, kUnwritten);
        }
    }
}

TEST_F(FindOffsetTest, IndexTenIs928MillisecondsAndIsLogged) {
    const FingerprintList tHaystack = RandomItems(600, 6);
    // An exact slice at 10 gives a best score of 0.
    ASSERT_EQ(Find(tHaystack, Slice(tHaystack, 10, 150)), SOUNDALIGN_STATUS_SUCCESS);

    EXPECT_EQ(m_uiOffset, 928u); // 10 × 92.8798 ms, truncated
    EXPECT_EQ(m_uiMinimum, 0u);
    // Each of these lines appears once for this one search.
    EXPECT_EQ(CountInLog("So its a match!! Sum:0,Index:10"), 1);
    EXPECT_EQ(CountInLog("iSampleDurationInSamples:1024,iSampleRate:11025,dSampleDurationInMillis:"
                         "92.879819,uiOffsetOfNeedleInHaystackInMs:928,delay:"),
              1);
}

TEST_F(FindOffsetTest, TheLastFullOverlapIsNotACandidate) {
    const FingerprintList tHaystack = RandomItems(500, 8);
    // With 500 items the candidates end at 349. The slice at 350 is the last full overlap, is
    // never searched and gives NO_MATCH, while the slice at 349 matches.
    EXPECT_EQ(Find(tHaystack, Slice(tHaystack, 350, 150)), SOUNDALIGN_STATUS_NO_MATCH);
    EXPECT_EQ(Find(tHaystack, Slice(tHaystack, 349, 150)), SOUNDALIGN_STATUS_SUCCESS);
}

} // namespace
} // namespace soundalign
