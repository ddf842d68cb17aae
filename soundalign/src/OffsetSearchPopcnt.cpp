// The search loop on the POPCNT instruction. Only the functions marked with the target attribute
// use it, so the rest of the library still runs on processors without it.
#include "OffsetSearch.h"

#include <cstring>

namespace soundalign {
namespace detail {

namespace {

// Two items per 64-bit word: kMatchWindowItems is even.
constexpr size_t kWindowPairs = kMatchWindowItems / 2;
static_assert(kMatchWindowItems % 2 == 0, "the window is compared two items at a time");

// One running sum per pair of a group: separate sums let the processor count the bits of
// several pairs at once instead of waiting on one chain of additions.
constexpr size_t kAccumulators = 5;
static_assert(kWindowPairs % kAccumulators == 0, "the window splits into whole groups");
// Groups counted per pass of the loop over the window.
constexpr size_t kGroupsPerPass = 5;
static_assert(kWindowPairs % (kAccumulators * kGroupsPerPass) == 0,
              "the window splits into whole passes");

__attribute__((target("popcnt"))) inline uint32_t
PairBits(const uint32_t* pWindow, const uint64_t* pNeedlePairs, size_t uiPair) {
    uint64_t uiHaystackPair;
    std::memcpy(&uiHaystackPair, pWindow + 2 * uiPair, sizeof(uiHaystackPair));
    return static_cast<uint32_t>(__builtin_popcountll(uiHaystackPair ^ pNeedlePairs[uiPair]));
}

} // namespace

__attribute__((target("popcnt"))) WindowScores
ScoreWithPopcnt(const uint32_t* pHaystack, size_t uiPositions, const uint32_t* pNeedle) {
    uint64_t tNeedlePairs[kWindowPairs];
    std::memcpy(tNeedlePairs, pNeedle, sizeof(tNeedlePairs));
    WindowScores tScores;
    for (size_t uiPosition = 0; uiPosition < uiPositions; ++uiPosition) {
        const uint32_t* pWindow = pHaystack + uiPosition;
        uint32_t tSums[kAccumulators] = {};
        // Each group fully unrolled so that the sums stay in registers, and several groups a pass
        // so that the loop's own counting is a small share of the work.
#pragma GCC unroll kGroupsPerPass
        for (size_t uiGroup = 0; uiGroup < kWindowPairs; uiGroup += kAccumulators) {
#pragma GCC unroll kAccumulators
            for (size_t uiLane = 0; uiLane < kAccumulators; ++uiLane) {
                tSums[uiLane] += PairBits(pWindow, tNeedlePairs, uiGroup + uiLane);
            }
        }
        uint32_t uiScore = 0;
#pragma GCC unroll kAccumulators
        for (uint32_t uiSum : tSums) {
            uiScore += uiSum;
        }
        FoldScore(tScores, static_cast<uint32_t>(uiPosition), uiScore);
    }
    return tScores;
}

} // namespace detail
} // namespace soundalign
