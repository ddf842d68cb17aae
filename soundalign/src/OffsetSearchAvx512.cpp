// The search loop on AVX-512 VPOPCNTDQ: sixteen consecutive positions are scored together, one
// needle item at a time. Only the function marked with the target attribute uses these
// instructions, so the rest of the library still runs on processors without them.
#include "OffsetSearch.h"

#include <immintrin.h>

namespace soundalign {
namespace detail {

namespace {
constexpr size_t kLanes = 16;
} // namespace

__attribute__((target("avx512f,avx512vpopcntdq"))) WindowScores
ScoreWithAvx512(const uint32_t* pHaystack, size_t uiPositions, const uint32_t* pNeedle) {
    WindowScores tScores;
    alignas(64) uint32_t tBlockScores[kLanes];
    for (size_t uiFirst = 0; uiFirst < uiPositions; uiFirst += kLanes) {
        const size_t uiLanes = uiPositions - uiFirst < kLanes ? uiPositions - uiFirst : kLanes;
        // Lanes past the last candidate are neither loaded nor folded.
        const __mmask16 tLoadMask = static_cast<__mmask16>((1u << uiLanes) - 1u);
        __m512i tSums = _mm512_setzero_si512();
        for (size_t uiItem = 0; uiItem < kMatchWindowItems; ++uiItem) {
            const __m512i tHaystack =
                _mm512_maskz_loadu_epi32(tLoadMask, pHaystack + uiFirst + uiItem);
            const __m512i tDiff =
                _mm512_xor_si512(tHaystack, _mm512_set1_epi32(static_cast<int>(pNeedle[uiItem])));
            tSums = _mm512_add_epi32(tSums, _mm512_popcnt_epi32(tDiff));
        }
        _mm512_store_si512(tBlockScores, tSums);
        for (size_t uiLane = 0; uiLane < uiLanes; ++uiLane) {
            FoldScore(tScores, static_cast<uint32_t>(uiFirst + uiLane), tBlockScores[uiLane]);
        }
    }
    return tScores;
}

} // namespace detail
} // namespace soundalign
