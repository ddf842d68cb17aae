// StringHash: the hash of every string class and of the literal cache, equal for equal text
// whatever class holds it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

// Texts up to this many units hash all of them; longer ones their first and last eight.
constexpr std::size_t kStringHashWholeLimit = 16;
constexpr std::size_t kStringHashEdgeUnits = 8;

uint32_t StringHash(const char16_t* units, std::size_t count);
// The same hash over 8-bit text whose characters are its bytes.
uint32_t StringHash(const uint8_t* bytes, std::size_t count);
// The hash of a text of count units given only the units it takes: all of them when count is
// at most 16, else its first eight followed by its last eight.
uint32_t StringHashOfTaken(const char16_t* taken, std::size_t count);

} // namespace nkfoundation::data
