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

} // namespace

__attribute__((target("popcnt"))) WindowScores
ScoreWithPopcnt(const uint32_t* pHaystack, size_t uiPositions, const uint32_t* pNeedle) {
    uint64_t tNeedlePairs[kWindowPairs];
    std::memcpy(tNeedlePairs, pNeedle, sizeof(tNeedlePairs));
    WindowScores tScores;
    for (size_t uiPosition = 0; uiPosition < uiPositions; ++uiPosition) {
        const uint32_t* pWindow = pHaystack + uiPosition;
        uint32_t uiScore = 0;
        for (size_t uiPair = 0; uiPair < kWindowPairs; ++uiPair) {
            uint64_t uiHaystackPair;
            std::memcpy(&uiHaystackPair, pWindow + 2 * uiPair, sizeof(uiHaystackPair));
            uiScore +=
                static_cast<uint32_t>(__builtin_popcountll(uiHaystackPair ^ tNeedlePairs[uiPair]));
        }
        FoldScore(tScores, static_cast<uint32_t>(uiPosition), uiScore);
    }
    return tScores;
}

} // namespace detail
} // namespace soundalign
