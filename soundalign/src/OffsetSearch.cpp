/*
 * Scores each alignment of a fixed window of 32-bit fingerprint items against a longer haystack by
 * summing the set bits of each item pair's XOR. Each position's score is handed to FoldScore. The
 * work runs on an AVX-512, popcnt or byte-table kernel, chosen by what the CPU reports. The byte
 * table is built at compile time from BitsIn, and the fastest kernel is looked up once and then
 * reused.
 */
#include "OffsetSearch.h"

#include "soundalign/CFingerprintCalculator.h"

#include <utility>

namespace soundalign {

namespace {

constexpr uint8_t BitsIn(unsigned uiByte) {
    // Adds the low bit and recurses on the rest: 5 (binary 101) gives 1 + 0 + 1 = 2.
    return uiByte == 0 ? 0 : static_cast<uint8_t>((uiByte & 1u) + BitsIn(uiByte >> 1));
}

template <size_t... uiBytes>
constexpr std::array<uint8_t, sizeof...(uiBytes)>
MakePopcountTable(std::index_sequence<uiBytes...>) {
    return {BitsIn(uiBytes)...};
}

uint32_t PopcountWithTable(uint32_t uiWord) {
    // Sums the table counts of the word's four bytes: 0x0000FF01 gives 8 + 1 = 9.
    return popcount_table_8bit[uiWord & 0xFFu] + popcount_table_8bit[(uiWord >> 8) & 0xFFu] +
           popcount_table_8bit[(uiWord >> 16) & 0xFFu] + popcount_table_8bit[uiWord >> 24];
}

} // namespace

const std::array<uint8_t, 256> popcount_table_8bit =
    MakePopcountTable(std::make_index_sequence<256>());

bool IsKernelSupported(PopcountKernel eKernel) {
    // Fills in the CPU data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    switch (eKernel) {
    case PopcountKernel::ByteTable:
        return true;
    case PopcountKernel::Popcnt:
        return __builtin_cpu_supports("popcnt");
    case PopcountKernel::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
    }
    return false;
}

PopcountKernel FastestSupportedKernel() {
    // Probed once, on the first call, fastest first; later calls return the stored choice.
    static const PopcountKernel eFastest = [] {
        for (auto eKernel : {PopcountKernel::Avx512, PopcountKernel::Popcnt}) {
            if (IsKernelSupported(eKernel)) {
                return eKernel;
            }
        }
        return PopcountKernel::ByteTable;
    }();
    return eFastest;
}

WindowScores ScoreWindowPositions(PopcountKernel eKernel, const uint32_t* pHaystack,
                                  size_t uiHaystackSize, const uint32_t* pNeedle) {
    // The last candidate is n-151: position n-150 also overlaps the whole window but is not
    // considered, so every candidate overlaps all kMatchWindowItems items.
    const size_t uiPositions =
        uiHaystackSize > kMatchWindowItems ? uiHaystackSize - kMatchWindowItems : 1;
    switch (eKernel) {
    case PopcountKernel::Popcnt:
        return detail::ScoreWithPopcnt(pHaystack, uiPositions, pNeedle);
    case PopcountKernel::Avx512:
        return detail::ScoreWithAvx512(pHaystack, uiPositions, pNeedle);
    case PopcountKernel::ByteTable:
        break;
    }
    // ByteTable, and any value the switch does not name, runs the portable table loop.
    return detail::ScoreWithByteTable(pHaystack, uiPositions, pNeedle);
}

namespace detail {

WindowScores ScoreWithByteTable(const uint32_t* pHaystack, size_t uiPositions,
                                const uint32_t* pNeedle) {
    WindowScores tScores;
    for (size_t uiPosition = 0; uiPosition < uiPositions; ++uiPosition) {
        uint32_t uiScore = 0;
        for (size_t uiItem = 0; uiItem < kMatchWindowItems; ++uiItem) {
            // Counts the bits that differ between each needle item and the haystack item at the
            // same offset from this position.
            uiScore += PopcountWithTable(pNeedle[uiItem] ^ pHaystack[uiPosition + uiItem]);
        }
        FoldScore(tScores, static_cast<uint32_t>(uiPosition), uiScore);
    }
    return tScores;
}

} // namespace detail
} // namespace soundalign
