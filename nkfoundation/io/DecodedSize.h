// Internal to the library's readers of peer values: what reading a value of each kind makes the
// process hold at its peak, so a value from a peer can be charged and refused before its parts are
// built. Each figure is at least the real cost: the blocks an object takes from the C heap, each
// with the heap's header and rounding, and the block a growing array leaves behind while it is
// copied.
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

// One block of the C heap: its 8-byte header and the request rounded up to 16 bytes, and never
// less than the heap's smallest block of 32 bytes.
constexpr uint64_t Block(uint64_t bytes) {
    return std::max<uint64_t>(32, (bytes + 8 + 15) & ~uint64_t{15});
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

// A payload longer than the stack's working area, read into the heap: its first step, then the
// whole of it (Serializer.cpp's ReadPayload).
inline uint64_t Payload(uint64_t paddedBytes, uint64_t stepBytes) {
    return Block(std::min(paddedBytes, stepBytes)) + Block(paddedBytes);
}

// A list of count elements: the list, and its item array grown by doubling to a power of two,
// with the previous array while the last doubling copies it.
constexpr uint64_t List(uint32_t count) {
    const auto capacity = static_cast<uint64_t>(data::MutableList::GrownCapacity(count));
    const uint64_t previous =
        capacity > data::MutableList::kMinimumCapacity ? Block(capacity / 2 * sizeof(INKType*)) : 0;
    return Block(sizeof(data::MutableList)) + Block(capacity * sizeof(INKType*)) + previous;
}

// A map made for reserved pairs that receives count pairs: the map, one entry a pair, and its
// bucket array as it will have grown, with the previous array while the last doubling copies it.
inline uint64_t Map(int32_t reserved, uint32_t count) {
    const uint64_t first = impl::HashMap::BucketsFor(reserved);
    const uint64_t buckets = impl::HashMap::BucketsHolding(reserved, count);
    const uint64_t previous =
        buckets > first ? Block(buckets / 2 * sizeof(impl::HashMap::Entry*)) : 0;
    return Block(sizeof(data::MutableMap)) + uint64_t{count} * Block(sizeof(impl::HashMap::Entry)) +
           Block(buckets * sizeof(impl::HashMap::Entry*)) + previous;
}

// An immutable copy of a map of count pairs (MutableMap::CopyOwned), made for them all.
inline uint64_t MapCopy(int32_t count) {
    return Map(count, static_cast<uint32_t>(count)) - Block(sizeof(data::MutableMap)) +
           Block(sizeof(data::Map));
}

} // namespace nkfoundation::io::decoded
