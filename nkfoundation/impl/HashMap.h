// HashMap: the chained hash table inside the library's maps. Bucket counts are powers of two
// (at least 8) and double when the entry count reaches three quarters of them; new entries
// go to the head of their bucket's chain. Keys and values are owned references.
#pragma once

#include "nkfoundation/data/Collections.h"

#include <cstdint>
#include <vector>

namespace nkfoundation::impl {

class HashMap {
public:
    struct Entry {
        Entry* next;
        INKType* key;   // a Copy of an INKCloning key, else the key retained
        INKType* value; // retained; may be null in a mutable map
    };

    // Walks the entries in bucket order, each chain from its head.
    class EntryIter final : public data::INKMapIterator {
    public:
        explicit EntryIter(const HashMap* map) : map_(map) { Advance(); }

        bool HasNext() const override { return current_ != nullptr; }
        // Past the end raises NKIllegalState "Iterator at end".
        data::MapEntry Next() override;

    private:
        void Advance();

        const HashMap* map_;
        int64_t bucket_ = -1;
        const Entry* current_ = nullptr;
    };

    static constexpr uint32_t kMinimumBuckets = 8;
    // The most entries a new map sizes its buckets for, whatever capacity it is asked for.
    static constexpr int32_t kMaxReservedEntries = 65536;

    // Buckets sized for capacity entries (at most kMaxReservedEntries); raises
    // NKIllegalArgument "size < 0" when negative.
    explicit HashMap(int32_t capacity);
    // The buckets of a map made for capacity entries, and of one made so once it holds
    // entries (for estimating what a map will take before it is built).
    static uint32_t BucketsFor(int32_t capacity);
    static uint64_t BucketsHolding(int32_t capacity, uint64_t entries);
    HashMap(const HashMap&) = delete;
    HashMap& operator=(const HashMap&) = delete;
    ~HashMap();

    int32_t Count() const { return count_; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }

    // Each of these raises NKNullPtr for a null key.
    INKType* Get(const INKType* key) const;
    bool ContainsKey(const INKType* key) const;
    void AddIfAbsent(const INKType* key, INKType* value);
    void ReplaceIfPresent(const INKType* key, INKType* value);
    void Put(const INKType* key, INKType* value);
    void Remove(const INKType* key);

    // Whether value Equals some stored value (a null value matches a null value).
    bool ContainsValue(const INKType* value) const;
    void Clear();

private:
    // The bucket of a key's hash under the current mask.
    uint32_t BucketOf(const INKType* key) const;
    // The link that points at the entry whose key key Equals, or at the chain's end.
    Entry** FindLink(const INKType* key) const;
    void AddEntry(const INKType* key, INKType* value);
    static void ReplaceValue(Entry* entry, INKType* value);
    void DoubleBuckets();
    void SizeFor(uint32_t buckets);

    std::vector<Entry*> buckets_;
    uint32_t mask_ = 0;
    int32_t threshold_ = 0;
    int32_t count_ = 0;
};

} // namespace nkfoundation::impl
