// Scores every candidate position of a 150-item window slid over a fingerprint by the number of
// differing bits, in one of several builds chosen by what the processor supports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soundalign {

// Items of the needle compared at each position.
constexpr size_t kMatchWindowItems = 150;

// The builds of the search loop; all give identical results.
enum class PopcountKernel {
    ByteTable, // four lookups per item in popcount_table_8bit; runs everywhere
    Popcnt,    // the POPCNT instruction on two items at a time
    Avx512,    // AVX-512 VPOPCNTDQ on 64 positions at a time
};

// The outcome of one search: the smallest score, its earliest position, and the sum of the
// scores of every candidate position except the first (kept as a 32-bit count).
struct WindowScores {
    uint32_t uiMinimum = 0;
    uint32_t uiIndex = 0;
    uint32_t uiSum = 0;
};

bool IsKernelSupported(PopcountKernel eKernel);

// The fastest build this processor runs, decided once.
PopcountKernel FastestSupportedKernel();

// Scores positions 0 .. uiHaystackSize-151 of the first kMatchWindowItems needle items against
// the haystack. Needs uiHaystackSize >= kMatchWindowItems, a needle of at least
// kMatchWindowItems items, and a kernel this processor supports.
WindowScores ScoreWindowPositions(PopcountKernel eKernel, const uint32_t* pHaystack,
                                  size_t uiHaystackSize, const uint32_t* pNeedle);

namespace detail {

// Folds one position's score into the running minimum, index and sum; position 0 starts them.
inline void FoldScore(WindowScores& rScores, uint32_t uiPosition, uint32_t uiScore) {
    if (uiPosition == 0) {
        rScores = WindowScores{uiScore, 0, 0};
        return;
    }
    rScores.uiSum += uiScore;
    if (uiScore < rScores.uiMinimum) {
        rScores.uiMinimum = uiScore;
        rScores.uiIndex = uiPosition;
    }
}

WindowScores ScoreWithByteTable(const uint32_t* pHaystack, size_t uiPositions,
                                const uint32_t* pNeedle);
WindowScores ScoreWithPopcnt(const uint32_t* pHaystack, size_t uiPositions,
                             const uint32_t* pNeedle);
WindowScores ScoreWithAvx512(const uint32_t* pHaystack, size_t uiPositions,
                             const uint32_t* pNeedle);

} // namespace detail
} // namespace soundalign
