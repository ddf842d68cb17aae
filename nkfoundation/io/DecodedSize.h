// Internal to the serializer: what reading a value of each kind makes the process hold, so a
// value from a peer can be refused before its parts are built. The figures are estimates a
// little above the real sizes: each object's size plus the C heap's bookkeeping.
#pragma once

#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/UTF16String.h"
#include "nkfoundation/impl/HashMap.h"
#include "nkfoundation/util/Date.h"

#include <algorithm>
#include <cstdint>

namespace nkfoundation::io::decoded {

// The C heap's header and rounding of one block, about.
constexpr uint64_t kBlockOverhead = 16;

constexpr uint64_t Block(uint64_t bytes) {
    return bytes + kBlockOverhead;
}

// A number or a date (shared values such as null, booleans and small integers cost less).
constexpr uint64_t kScalar =
    Block(std::max({sizeof(data::Int), sizeof(data::Double), sizeof(util::Date)}));

inline uint64_t String(uint32_t wireBytes) {
    // No more UTF-16 units than the bytes they were decoded from.
    return Block(data::UTF16String::BlockBytes(wireBytes));
}

inline uint64_t Data(uint32_t length) {
    return Block(data::Data::kHeaderBytes + length);
}

// A list with room for count elements.
constexpr uint64_t List(uint32_t count) {
    return Block(sizeof(data::MutableList)) + Block(uint64_t{count} * sizeof(INKType*));
}

// A map and its smallest bucket array; its pairs are counted by MapPairs.
constexpr uint64_t Map() {
    return Block(sizeof(data::MutableMap)) +
           Block(impl::HashMap::kMinimumBuckets * sizeof(impl::HashMap::Entry*));
}

// The entries of count pairs and their share of the buckets, which double at three quarters
// full: at most 8/3 buckets for each entry.
constexpr uint64_t MapPairs(uint32_t count) {
    return uint64_t{count} *
           (Block(sizeof(impl::HashMap::Entry)) + 3 * sizeof(impl::HashMap::Entry*));
}

} // namespace nkfoundation::io::decoded
