// Maps: Map, immutable once made, and MutableMap, both over an inline HashMap. Iteration
// order is bucket order, each bucket's newest entry first.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Collections.h"
#include "nkfoundation/impl/HashMap.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

class Map final : public INKMap {
public:
    explicit Map(int32_t capacity) : map_(capacity) {}

    int32_t Count() const override { return map_.Count(); }
    INKType* Get(const INKType* key) const override { return map_.Get(key); }
    bool ContainsKey(const INKType* key) const override { return map_.ContainsKey(key); }
    bool ContainsValue(const INKType* value) const override { return map_.ContainsValue(value); }
    INKMapIterator* Iterator() const override;
    // Immutable: answers itself retained.
    Map* CopyOwned() const override;
    Ref<Map> Copy() const { return Ref<Map>::Adopt(CopyOwned()); }

    uint32_t BucketCount() const { return map_.BucketCount(); }

private:
    friend Ref<Map> CreateMap(INKType* const*, INKType* const*, int32_t);
    friend class MutableMap;

    impl::HashMap map_;
};

class MutableMap final : public INKMutableMap {
public:
    explicit MutableMap(int32_t capacity) : map_(capacity) {}

    int32_t Count() const override { return map_.Count(); }
    INKType* Get(const INKType* key) const override { return map_.Get(key); }
    bool ContainsKey(const INKType* key) const override { return map_.ContainsKey(key); }
    bool ContainsValue(const INKType* value) const override { return map_.ContainsValue(value); }
    INKMapIterator* Iterator() const override;
    // A new Map sized for the count and filled in iteration order.
    Map* CopyOwned() const override;
    Ref<Map> Copy() const { return Ref<Map>::Adopt(CopyOwned()); }

    void AddIfAbsent(const INKType* key, INKType* value) override { map_.AddIfAbsent(key, value); }
    void ReplaceIfPresent(const INKType* key, INKType* value) override {
        map_.ReplaceIfPresent(key, value);
    }
    void Put(const INKType* key, INKType* value) override { map_.Put(key, value); }
    void Remove(const INKType* key) override { map_.Remove(key); }
    void Clear() override { map_.Clear(); }

    uint32_t BucketCount() const { return map_.BucketCount(); }

private:
    impl::HashMap map_;
};

// A new Map of count pairs added in order (a later duplicate key is ignored); a null key or
// value raises NKNullPtr.
Ref<Map> CreateMap(INKType* const* keys, INKType* const* values, int32_t count);
Map* MakeMap(INKType* const* keys, INKType* const* values, int32_t count);
// A new empty MutableMap with buckets sized for capacity entries.
Ref<MutableMap> CreateMutableMap(int32_t capacity);
MutableMap* MakeMutableMap(int32_t capacity);

// An autoreleased Map of alternating keys and values, up to the first null key.
Map* MakeMapOfPairs(INKType* const* keysAndValues, std::size_t count);

template <class... Rest>
Map* MakeMapOf(INKType* key, INKType* value, Rest... rest) {
    INKType* const items[] = {key, value, rest...};
    return MakeMapOfPairs(items, sizeof items / sizeof items[0]);
}

} // namespace nkfoundation::data
