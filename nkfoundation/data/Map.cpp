/*
 * Implements INKMap's equality, hash and description, and the iteration and copying of the two
 * concrete maps over an inline impl::HashMap. A Map's table is filled only by CreateMap and
 * MutableMap::CopyOwned, which are friends, and is not changed afterwards; MutableMap passes each
 * edit straight to its table. MakeMapOfPairs and MakeMapOf turn a flat list of keys and values
 * into a CreateMap call.
 */
#include "nkfoundation/data/Map.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Format.h"

#include <vector>

namespace nkfoundation::data {

bool INKMap::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    const auto* map = base::CachedCast<const INKMap>(other);
    if (map == nullptr || map->Count() != Count()) {
        return false;
    }
    // The counts already match, so it is enough to check that each of this map's pairs is found in
    // the other.
    for (INKMapIterator* iterator = Iterator(); iterator->HasNext();) {
        const MapEntry pair = iterator->Next();
        const INKType* theirs = map->Get(pair.key);
        // A null value matches only a present key whose value is null too, never a missing one.
        const bool same = pair.value == nullptr ? theirs == nullptr && map->ContainsKey(pair.key)
                                                : pair.value->Equals(theirs);
        if (!same) {
            return false;
        }
    }
    return true;
}

// Equal maps have equal counts, so this agrees with Equals.
uint32_t INKMap::Hash() const {
    return static_cast<uint32_t>(Count());
}

void INKMap::Describe(INKStringAppender& appender) const {
    INKType::Describe(appender);
    AppendFormat(appender, " { count = %u, pairs = (\n", static_cast<uint32_t>(Count()));
    for (INKMapIterator* iterator = Iterator(); iterator->HasNext();) {
        const MapEntry pair = iterator->Next();
        AppendFormat(appender, "\t%@ = %@\n", pair.key, pair.value);
    }
    AppendFormat(appender, ") }");
}

INKMapIterator* Map::Iterator() const {
    // The iterator walks map_ in place and is autoreleased.
    return AutoRelease(new impl::HashMap::EntryIter(&map_));
}

Map* Map::CopyOwned() const {
    // A Map cannot change, so it shares itself.
    return Retain(const_cast<Map*>(this));
}

INKMapIterator* MutableMap::Iterator() const {
    return AutoRelease(new impl::HashMap::EntryIter(&map_));
}

Map* MutableMap::CopyOwned() const {
    // The copy is sized for the current count, and each key arrives once, so AddIfAbsent adds
    // every pair.
    auto copy = Ref<Map>::Adopt(new Map(map_.Count()));
    for (impl::HashMap::EntryIter iterator(&map_); iterator.HasNext();) {
        const MapEntry pair = iterator.Next();
        copy->map_.AddIfAbsent(pair.key, pair.value);
    }
    return copy.Detach();
}

Ref<Map> CreateMap(INKType* const* keys, INKType* const* values, int32_t count) {
    base::CheckBuffer(count, keys);
    base::CheckBuffer(count, values);
    // Every key and value is checked before the map exists, so a null raises without allocating
    // anything.
    for (int32_t i = 0; i < count; ++i) {
        base::CheckNotNull(keys[i]);
        base::CheckNotNull(values[i]);
    }
    auto map = Ref<Map>::Adopt(new Map(count));
    // AddIfAbsent keeps the first of duplicate keys: keys (a, b, a) with values (1, 2, 3) give a =
    // 1, b = 2 and a count of 2.
    for (int32_t i = 0; i < count; ++i) {
        map->map_.AddIfAbsent(keys[i], values[i]);
    }
    return map;
}

Map* MakeMap(INKType* const* keys, INKType* const* values, int32_t count) {
    return AutoRelease(CreateMap(keys, values, count));
}

Ref<MutableMap> CreateMutableMap(int32_t capacity) {
    return Ref<MutableMap>::Adopt(new MutableMap(capacity));
}

MutableMap* MakeMutableMap(int32_t capacity) {
    return AutoRelease(CreateMutableMap(capacity));
}

Map* MakeMapOfPairs(INKType* const* keysAndValues, std::size_t count) {
    std::vector<INKType*> keys;
    std::vector<INKType*> values;
    // Pairs end at count or at the first null key. {k1, v1, k2} with count 3 gives keys k1 and k2
    // with values v1 and null, and MakeMap then raises NKNullPtr.
    for (std::size_t i = 0; i < count && keysAndValues[i] != nullptr; i += 2) {
        keys.push_back(keysAndValues[i]);
        // A key without a value raises as a null value does.
        values.push_back(i + 1 < count ? keysAndValues[i + 1] : nullptr);
    }
    return MakeMap(keys.data(), values.data(), static_cast<int32_t>(keys.size()));
}

} // namespace nkfoundation::data
