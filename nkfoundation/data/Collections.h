// The collection interfaces: iterators, read-only and mutable lists, read-only and mutable
// maps. Containers retain what they hold; items and values they answer are borrowed.
#pragma once

#include "nkfoundation/base/INKType.h"

#include <cstdint>

namespace nkfoundation::data {

class INKIterator : public INKType {
public:
    virtual bool HasNext() const = 0;
    // The next object (borrowed); past the end raises NKIllegalState.
    virtual INKType* Next() = 0;
};

class INKCollection : public INKCloning {
public:
    virtual int32_t Count() const = 0;
    // An autoreleased iterator; the collection must stay alive and unchanged while it is used.
    virtual INKIterator* Iterator() const = 0;
    // Copies every item pointer (borrowed) into buffer, which has room for Count of them.
    virtual void GetAll(INKType** buffer) const = 0;
    // Whether some item Equals value (the item's Equals is asked).
    virtual bool Contains(const INKType* value) const = 0;
    // Whether Contains holds for every object of collection; null raises NKNullPtr.
    virtual bool ContainsAll(const INKCollection* collection) const = 0;
};

// Every list shares the operations that only need Count and Get.
class INKList : public INKCollection {
public:
    // Another INKList whose items are pairwise Equals (this list's items are asked).
    bool Equals(const INKType* other) const override;
    // The count.
    uint32_t Hash() const override;
    // The default description, then " { count = n, values = (" and one "\tindex : item" line
    // per item, then ") }".
    void Describe(INKStringAppender& appender) const override;

    INKIterator* Iterator() const override;
    void GetAll(INKType** buffer) const override;
    bool Contains(const INKType* value) const override;
    bool ContainsAll(const INKCollection* collection) const override;

    // Copies count item pointers from start into buffer.
    virtual void GetRange(INKType** buffer, int32_t start, int32_t count) const;
    // The item at index (borrowed).
    virtual INKType* Get(int32_t index) const = 0;

    INKList* CopyOwned() const override = 0;
};

class INKMutableList : public INKList {
public:
    // Appends count values, retained; a null value raises NKNullPtr before anything changes.
    virtual void AddAll(int32_t count, INKType* const* values) = 0;
    // Inserts value before index (index = Count appends).
    virtual void Insert(int32_t index, INKType* value) = 0;
    // Replaces the item at index; the old one is released after the new one is stored.
    virtual void Set(int32_t index, INKType* value) = 0;
    // Removes and releases count items from start; the tail moves down.
    virtual void RemoveRange(int32_t start, int32_t count) = 0;
    // Cuts the list to n items or pads it with Nil.
    virtual void SetCount(int32_t n) = 0;

    void Add(INKType* value) { AddAll(1, &value); }
};

// One pair of a map, borrowed.
struct MapEntry {
    INKType* key;
    INKType* value;
};

// Walks the pairs of a map.
class INKMapIterator : public INKType {
public:
    virtual bool HasNext() const = 0;
    // The next pair; past the end raises NKIllegalState.
    virtual MapEntry Next() = 0;
};

class INKMap : public INKCloning {
public:
    // Another INKMap with the same count that holds each of this map's keys with a value that
    // this map's value Equals (a null value equals only a null value under a present key).
    bool Equals(const INKType* other) const override;
    // The count.
    uint32_t Hash() const override;
    // The default description, then " { count = n, pairs = (" and one "\tkey = value" line per
    // pair in iteration order, then ") }".
    void Describe(INKStringAppender& appender) const override;

    virtual int32_t Count() const = 0;
    // The value of the key that Equals key (borrowed), null when absent; a null key raises
    // NKNullPtr.
    virtual INKType* Get(const INKType* key) const = 0;
    // Whether some stored key Equals key, also when its value is null; a null key raises
    // NKNullPtr.
    virtual bool ContainsKey(const INKType* key) const = 0;
    // Whether value Equals some stored value (value's Equals is asked).
    virtual bool ContainsValue(const INKType* value) const = 0;
    // An autoreleased iterator over the pairs; the map must stay alive and unchanged meanwhile.
    virtual INKMapIterator* Iterator() const = 0;

    INKMap* CopyOwned() const override = 0;
};

// Keys are stored as their Copy when they are INKCloning (so a mutable string key is frozen),
// else retained. Values may be null; Get cannot tell a null value from a missing key.
class INKMutableMap : public INKMap {
public:
    // Adds the pair unless the key is present.
    virtual void AddIfAbsent(const INKType* key, INKType* value) = 0;
    // Replaces the value of a present key; an absent key changes nothing.
    virtual void ReplaceIfPresent(const INKType* key, INKType* value) = 0;
    // Replaces or adds.
    virtual void Put(const INKType* key, INKType* value) = 0;
    // Removes the pair; an absent key changes nothing.
    virtual void Remove(const INKType* key) = 0;
    // Removes every pair; the bucket array keeps its size.
    virtual void Clear() = 0;
};

} // namespace nkfoundation::data
