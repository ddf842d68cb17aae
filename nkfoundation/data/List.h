// Lists: List, immutable and held in one block with its items, and MutableList, whose item
// array grows by powers of two; both retain their items, which are never null (Nil stands
// for null).
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Collections.h"

#include <cstddef>
#include <cstdint>

namespace nkfoundation::data {

class List final : public INKList {
public:
    ~List() override;

    int32_t Count() const override { return count_; }
    INKType* Get(int32_t index) const override;
    void GetRange(INKType** buffer, int32_t start, int32_t count) const override;
    // Immutable: answers itself retained.
    List* CopyOwned() const override;
    Ref<List> Copy() const { return Ref<List>::Adopt(CopyOwned()); }

private:
    friend Ref<List> CreateList(int32_t count, INKType* const* items);
    friend Ref<List> CreateListCopy(const INKCollection* collection);

    explicit List(int32_t count) : count_(count) {}
    // A new list in one zero-filled block with count places, all still null.
    static Ref<List> Allocate(int32_t count);
    INKType** Items() const;

    int32_t count_;
};

class MutableList final : public INKMutableList {
public:
    // The fewest places an item array has.
    static constexpr int32_t kMinimumCapacity = 8;
    // The places of the item array grown to hold needed items: the smallest power of two that
    // is at least needed and at least kMinimumCapacity.
    static constexpr int64_t GrownCapacity(int64_t needed) {
        int64_t capacity = kMinimumCapacity;
        while (capacity < needed) {
            capacity *= 2;
        }
        return capacity;
    }

    MutableList() = default;
    ~MutableList() override;

    int32_t Count() const override { return length_; }
    INKType* Get(int32_t index) const override;
    void GetRange(INKType** buffer, int32_t start, int32_t count) const override;
    // A new List with the current items.
    List* CopyOwned() const override;
    Ref<List> Copy() const { return Ref<List>::Adopt(CopyOwned()); }

    void AddAll(int32_t count, INKType* const* values) override;
    void Insert(int32_t index, INKType* value) override;
    void Set(int32_t index, INKType* value) override;
    void RemoveRange(int32_t start, int32_t count) override;
    void SetCount(int32_t n) override;

    // Places in the item array (0 until the first insertion).
    int32_t Capacity() const { return capacity_; }

private:
    // Opens count places at index (growing the array when needed) and answers them; the
    // length already counts them.
    INKType** OpenGap(int32_t index, int32_t count);

    INKType** items_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

// Walks a list from its first item to the count it had when the iterator was made.
class ListIter final : public INKIterator {
public:
    explicit ListIter(const INKList* list) : list_(list), limit_(list->Count()) {}

    bool HasNext() const override { return current_ != limit_; }
    // Past the end raises NKIllegalState "current_ == limit_".
    INKType* Next() override;

private:
    const INKList* list_;
    int32_t current_ = 0;
    int32_t limit_;
    int32_t step_ = 1;
};

// A new List of count items, retained; a null item raises NKNullPtr.
Ref<List> CreateList(int32_t count, INKType* const* items);
List* MakeList(int32_t count, INKType* const* items);
// A new List with the items of collection; null raises NKNullPtr.
Ref<List> CreateListCopy(const INKCollection* collection);
// A new empty MutableList; the capacity is only checked (nothing is reserved).
Ref<MutableList> CreateMutableList(int32_t capacity);
MutableList* MakeMutableList(int32_t capacity);

// The first index of an item that Equals value, or -1.
int32_t IndexOf(const INKList* list, const INKType* value);
int32_t IndexOf(const INKList* list, const INKType* value, int32_t start, int32_t count);
bool IsEmpty(const INKCollection* collection);

} // namespace nkfoundation::data
