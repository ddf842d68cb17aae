/*
 * Hashes UTF-16 or 8-bit text with one template: seed with the length, multiply by 257 per unit,
 * then add a copy shifted by count % 32. Long texts read only their first and last eight units.
 */
#include "nkfoundation/data/StringHash.h"

namespace nkfoundation::data {
namespace {

template <class Unit>
uint32_t Take(uint32_t h, const Unit* units, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h = h * 257 + static_cast<uint32_t>(units[i]);
    }
    return h;
}

uint32_t Finish(uint32_t h, std::size_t count) {
    return h + (h << (count % 32));
}

template <class Unit>
uint32_t Hash(const Unit* units, std::size_t count) {
    uint32_t h = static_cast<uint32_t>(count);
    if (count <= kStringHashWholeLimit) {
        h = Take(h, units, count);
    } else {
        h = Take(h, units, kStringHashEdgeUnits);
        // For 20 units this takes units 0 to 7, then 12 to 19.
        h = Take(h, units + count - kStringHashEdgeUnits, kStringHashEdgeUnits);
    }
    return Finish(h, count);
}

} // namespace

uint32_t StringHash(const char16_t* units, std::size_t count) {
    return Hash(units, count);
}

uint32_t StringHash(const uint8_t* bytes, std::size_t count) {
    return Hash(bytes, count);
}

uint32_t StringHashOfTaken(const char16_t* taken, std::size_t count) {
    const std::size_t n = count <= kStringHashWholeLimit ? count : 2 * kStringHashEdgeUnits;
    // One Take over the sixteen taken units equals Hash's two Takes in a row, so this matches
    // StringHash of the full text.
    return Finish(Take(static_cast<uint32_t>(count), taken, n), count);
}

} // namespace nkfoundation::data
