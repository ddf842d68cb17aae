/*
 * A chained hash map of INKType keys and values with one singly linked list per bucket. mask_
 * picks the bucket from the mixed hash. FindLink answers the address of the pointer holding the
 * matching entry, or of the null ending its chain, so lookups, inserts and Remove share one walk.
 * The map owns a stored key and a retain of each value, and doubles its buckets once count_
 * reaches threshold_.
 */
#include "nkfoundation/impl/HashMap.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"

#include <algorithm>

namespace nkfoundation::impl {
namespace {

constexpr double kLoadFactor = 0.75;

// Spreads a key's hash over the low bits that pick the bucket.
uint32_t Mix(uint32_t h) {
    h += ~(h << 9);
    h ^= h >> 14;
    h += h << 4;
    h ^= h >> 10;
    return h;
}

INKType* StoredKey(const INKType* key) {
    // Keys that can clone are stored as their CopyOwned result instead of the caller's object; any
    // other key is retained.
    if (const auto* cloning = base::CachedCast<const INKCloning>(key)) {
        return cloning->CopyOwned();
    }
    return Retain(const_cast<INKType*>(key));
}

} // namespace

HashMap::HashMap(int32_t capacity) {
    base::CheckSize(capacity);
    const uint32_t buckets = BucketsFor(capacity);
    buckets_.assign(buckets, nullptr);
    SizeFor(buckets);
}

uint32_t HashMap::BucketsFor(int32_t capacity) {
    // The capacity is a hint (a count read from a peer may be anything): the map grows as
    // entries arrive.
    capacity = std::min(capacity, kMaxReservedEntries);
    // For example, capacity 12 wants 16 buckets, and doubling from kMinimumBuckets stops at the
    // first count of at least 16.
    const auto wanted = static_cast<int64_t>(capacity / kLoadFactor);
    uint32_t buckets = kMinimumBuckets;
    while (static_cast<int64_t>(buckets) < wanted) {
        buckets *= 2;
    }
    return buckets;
}

uint64_t HashMap::BucketsHolding(int32_t capacity, uint64_t entries) {
    // As AddEntry grows them: doubled whenever an entry arrives at the threshold.
    uint64_t buckets = BucketsFor(capacity);
    // Each pass recomputes the threshold for the doubled count: 16 buckets hold 12 entries, and a
    // 13th needs 32.
    for (uint64_t threshold = static_cast<uint64_t>(buckets * kLoadFactor); entries > threshold;
         threshold = static_cast<uint64_t>(buckets * kLoadFactor)) {
        buckets *= 2;
    }
    return buckets;
}

HashMap::~HashMap() {
    Clear();
}

void HashMap::SizeFor(uint32_t buckets) {
    mask_ = buckets - 1;
    // The mask selects a bucket only while the count is a power of two; 16 buckets give mask 15
    // and threshold 12.
    threshold_ = static_cast<int32_t>(buckets * kLoadFactor);
}

uint32_t HashMap::BucketOf(const INKType* key) const {
    return Mix(key->Hash()) & mask_;
}

HashMap::Entry** HashMap::FindLink(const INKType* key) const {
    base::CheckNotNull(key);
    auto** link = const_cast<Entry**>(&buckets_[BucketOf(key)]);
    // The lookup key's Equals is asked against each stored key, so Int 3 finds a stored Double
    // 3.0, since both hash 3.
    while (*link != nullptr && !key->Equals((*link)->key)) {
        link = &(*link)->next;
    }
    return link;
}

INKType* HashMap::Get(const INKType* key) const {
    const Entry* entry = *FindLink(key);
    return entry != nullptr ? entry->value : nullptr;
}

bool HashMap::ContainsKey(const INKType* key) const {
    return *FindLink(key) != nullptr;
}

void HashMap::AddIfAbsent(const INKType* key, INKType* value) {
    if (*FindLink(key) == nullptr) {
        AddEntry(key, value);
    }
}

void HashMap::ReplaceIfPresent(const INKType* key, INKType* value) {
    if (Entry* entry = *FindLink(key)) {
        ReplaceValue(entry, value);
    }
}

void HashMap::Put(const INKType* key, INKType* value) {
    if (Entry* entry = *FindLink(key)) {
        ReplaceValue(entry, value);
    } else {
        AddEntry(key, value);
    }
}

void HashMap::Remove(const INKType* key) {
    Entry** link = FindLink(key);
    Entry* entry = *link;
    if (entry == nullptr) {
        return;
    }
    *link = entry->next;
    --count_;
    Release(entry->value);
    Release(entry->key);
    delete entry;
}

bool HashMap::ContainsValue(const INKType* value) const {
    for (const Entry* head : buckets_) {
        for (const Entry* entry = head; entry != nullptr; entry = entry->next) {
            // A null value matches only null values; otherwise every entry in every bucket is
            // visited.
            if (value == nullptr ? entry->value == nullptr : value->Equals(entry->value)) {
                return true;
            }
        }
    }
    return false;
}

void HashMap::Clear() {
    for (Entry*& head : buckets_) {
        while (Entry* entry = head) {
            head = entry->next;
            --count_;
            Release(entry->value);
            Release(entry->key);
            delete entry;
        }
    }
}

void HashMap::ReplaceValue(Entry* entry, INKType* value) {
    INKType* old = entry->value;
    // The new value is retained before the old is released, so putting the value already stored
    // keeps it alive.
    entry->value = Retain(value);
    Release(old);
}

void HashMap::AddEntry(const INKType* key, INKType* value) {
    // Growing first means the bucket below is computed with the new mask.
    if (count_ >= threshold_) {
        DoubleBuckets();
    }
    INKType* stored = StoredKey(key);
    Entry* entry;
    try {
        entry = new Entry{nullptr, stored, value};
    } catch (...) {
        Release(stored);
        throw;
    }
    Retain(value);
    Entry*& head = buckets_[BucketOf(stored)];
    entry->next = head;
    head = entry;
    ++count_;
}

void HashMap::DoubleBuckets() {
    std::vector<Entry*> buckets(buckets_.size() * 2, nullptr);
    const auto newMask = static_cast<uint32_t>(buckets.size() - 1);
    for (Entry* head : buckets_) {
        while (Entry* entry = head) {
            head = entry->next;
            // Each hash is recomputed, and pushing onto new heads reverses the order within each
            // chain.
            Entry*& newHead = buckets[Mix(entry->key->Hash()) & newMask];
            entry->next = newHead;
            newHead = entry;
        }
    }
    buckets_.swap(buckets);
    SizeFor(static_cast<uint32_t>(buckets_.size()));
}

data::MapEntry HashMap::EntryIter::Next() {
    if (current_ == nullptr) {
        base::RaiseIllegalState("Iterator at end");
    }
    const data::MapEntry pair{current_->key, current_->value};
    Advance();
    return pair;
}

void HashMap::EntryIter::Advance() {
    // Stays in the current chain while it has more entries, else scans forward to the next
    // non-empty bucket; if none is left, current_ stays null, marking the end.
    if (current_ != nullptr && current_->next != nullptr) {
        current_ = current_->next;
        return;
    }
    current_ = nullptr;
    const auto buckets = static_cast<int64_t>(map_->buckets_.size());
    while (++bucket_ < buckets) {
        if (const Entry* head = map_->buckets_[static_cast<std::size_t>(bucket_)]) {
            current_ = head;
            return;
        }
    }
}

} // namespace nkfoundation::impl
