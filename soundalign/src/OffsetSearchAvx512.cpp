// The search loop on AVX-512 VPOPCNTDQ: 64 consecutive positions are scored together in four
// vectors of sixteen, one needle item at a time. Only the functions marked with the target
// attribute use these instructions, so the rest of the library still runs on processors without
// them.
#include "OffsetSearch.h"

#include <immintrin.h>

namespace soundalign {
namespace detail {

namespace {

constexpr size_t kLanes = 16;
// Four independent sums per block: each needle item is broadcast once for four vectors, and the
// four chains of additions overlap instead of waiting on one another.
constexpr size_t kBlockPositions = 4 * kLanes;
constexpr __mmask16 kAllLanes = 0xFFFF;

// The scores of one block of 64 positions, lowest position first.
struct BlockScores {
    __m512i tVectors[4];
};

// Load mask of the vector that starts uiFirst positions into a block of uiPositions.
__mmask16 LaneMask(size_t uiFirst, size_t uiPositions) {
    if (uiFirst >= uiPositions) {
        return 0;
    }
    const size_t uiLanes = uiPositions - uiFirst < kLanes ? uiPositions - uiFirst : kLanes;
    return static_cast<__mmask16>((1u << uiLanes) - 1u);
}

// Adds the differing bits of the needle item against sixteen positions to their sums.
__attribute__((target("avx512f,avx512vpopcntdq"), always_inline)) inline __m512i
AddItemBits(__m512i tSums, __mmask16 tMask, const uint32_t* pItems, __m512i tNeedleItem) {
    const __m512i tHaystack = _mm512_maskz_loadu_epi32(tMask, pItems);
    return _mm512_add_epi32(tSums, _mm512_popcnt_epi32(_mm512_xor_si512(tHaystack, tNeedleItem)));
}

// Scores the block that starts at pBlock; positions outside the masks are neither loaded nor
// scored. Inlined with all masks full, the loads need no mask at all.
__attribute__((target("avx512f,avx512vpopcntdq"), always_inline)) inline BlockScores
ScoreBlock(const uint32_t* pBlock, const uint32_t* pNeedle, __mmask16 tMask0, __mmask16 tMask1,
           __mmask16 tMask2, __mmask16 tMask3) {
    __m512i tSums0 = _mm512_setzero_si512();
    __m512i tSums1 = _mm512_setzero_si512();
    __m512i tSums2 = _mm512_setzero_si512();
    __m512i tSums3 = _mm512_setzero_si512();
    for (size_t uiItem = 0; uiItem < kMatchWindowItems; ++uiItem) {
        const __m512i tNeedleItem = _mm512_set1_epi32(static_cast<int>(pNeedle[uiItem]));
        const uint32_t* pItems = pBlock + uiItem;
        tSums0 = AddItemBits(tSums0, tMask0, pItems, tNeedleItem);
        tSums1 = AddItemBits(tSums1, tMask1, pItems + kLanes, tNeedleItem);
        tSums2 = AddItemBits(tSums2, tMask2, pItems + 2 * kLanes, tNeedleItem);
        tSums3 = AddItemBits(tSums3, tMask3, pItems + 3 * kLanes, tNeedleItem);
    }
    return BlockScores{{tSums0, tSums1, tSums2, tSums3}};
}

// Lane-wise minimum. The zero-masking form with every lane set gives the plain minimum; the plain
// intrinsic trips a false uninitialised-value warning in GCC 12.
__attribute__((target("avx512f"), always_inline)) inline __m512i LaneMinimum(__m512i tLeft,
                                                                             __m512i tRight) {
    return _mm512_maskz_min_epu32(kAllLanes, tLeft, tRight);
}

// Folds the first uiPositions scores of a block one at a time; used for the first block, whose
// position 0 starts the fold, and for a last block that is not full.
__attribute__((target("avx512f"))) void FoldEachScore(WindowScores& rScores,
                                                      const BlockScores& rBlock, size_t uiFirst,
                                                      size_t uiPositions) {
    alignas(64) uint32_t tScores[kBlockPositions];
    for (size_t uiVector = 0; uiVector < 4; ++uiVector) {
        _mm512_store_si512(tScores + uiVector * kLanes, rBlock.tVectors[uiVector]);
    }
    for (size_t uiLane = 0; uiLane < uiPositions; ++uiLane) {
        FoldScore(rScores, static_cast<uint32_t>(uiFirst + uiLane), tScores[uiLane]);
    }
}

// Folds a full block that follows position 0: the sums are added lane-wise (32-bit wrap-around
// sums do not depend on their order), and the block is searched lane by lane only when it holds
// a score below the minimum so far, so the earliest position of a tie still wins.
__attribute__((target("avx512f"))) void FoldFullBlock(WindowScores& rScores, __m512i& rLaneSums,
                                                      const BlockScores& rBlock, size_t uiFirst) {
    const __m512i tLow = LaneMinimum(rBlock.tVectors[0], rBlock.tVectors[1]);
    const __m512i tHigh = LaneMinimum(rBlock.tVectors[2], rBlock.tVectors[3]);
    rLaneSums = _mm512_add_epi32(
        rLaneSums, _mm512_add_epi32(_mm512_add_epi32(rBlock.tVectors[0], rBlock.tVectors[1]),
                                    _mm512_add_epi32(rBlock.tVectors[2], rBlock.tVectors[3])));
    const __m512i tMinimum = _mm512_set1_epi32(static_cast<int>(rScores.uiMinimum));
    if (_mm512_cmplt_epu32_mask(LaneMinimum(tLow, tHigh), tMinimum) != 0) {
        const uint32_t uiSum = rScores.uiSum;
        FoldEachScore(rScores, rBlock, uiFirst, kBlockPositions);
        rScores.uiSum = uiSum; // already in the lane sums
    }
}

} // namespace

__attribute__((target("avx512f,avx512vpopcntdq"))) WindowScores
ScoreWithAvx512(const uint32_t* pHaystack, size_t uiPositions, const uint32_t* pNeedle) {
    WindowScores tScores;
    __m512i tLaneSums = _mm512_setzero_si512();
    size_t uiFirst = 0;
    for (; uiFirst + kBlockPositions <= uiPositions; uiFirst += kBlockPositions) {
        const BlockScores tBlock =
            ScoreBlock(pHaystack + uiFirst, pNeedle, kAllLanes, kAllLanes, kAllLanes, kAllLanes);
        if (uiFirst == 0) {
            FoldEachScore(tScores, tBlock, 0, kBlockPositions);
        } else {
            FoldFullBlock(tScores, tLaneSums, tBlock, uiFirst);
        }
    }
    if (uiFirst < uiPositions) {
        const size_t uiRest = uiPositions - uiFirst;
        // Lanes past the last candidate are neither loaded nor folded.
        const BlockScores tBlock =
            ScoreBlock(pHaystack + uiFirst, pNeedle, LaneMask(0, uiRest), LaneMask(kLanes, uiRest),
                       LaneMask(2 * kLanes, uiRest), LaneMask(3 * kLanes, uiRest));
        FoldEachScore(tScores, tBlock, uiFirst, uiRest);
    }
    alignas(64) uint32_t tSums[kLanes];
    _mm512_store_si512(tSums, tLaneSums);
    for (uint32_t uiLaneSum : tSums) {
        tScores.uiSum += uiLaneSum;
    }
    return tScores;
}

} // namespace detail
} // namespace soundalign
