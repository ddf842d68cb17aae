/*
 * Implements what every INKList shares (element-wise equality, a hash from the count, a
 * description, copying into buffers, search by Equals) and two concrete lists. List keeps its item
 * pointers in the same allocation, directly behind the object header: Allocate makes the block
 * zero-filled, then CreateList or CreateListCopy stores retained items in it. MutableList keeps a
 * separate array from calloc; every insertion goes through OpenGap, which grows or shifts the
 * array and counts the new places before the caller stores retained items in them. Both
 * destructors release every item they hold.
 */
#include "nkfoundation/data/List.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/Scalars.h"

#include <cstdlib>
#include <cstring>

namespace nkfoundation::data {
namespace {

// Runs before anything is allocated or retained, so a null item raises with nothing half built.
void CheckItems(int32_t count, INKType* const* items) {
    base::CheckBuffer(count, items);
    for (int32_t i = 0; i < count; ++i) {
        base::CheckNotNull(items[i]);
    }
}

} // namespace

bool INKList::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    // A null cast result means other is no INKList. Equal lists need the same count and each pair,
    // taken in order, must answer Equals.
    const auto* list = base::CachedCast<const INKList>(other);
    if (list == nullptr || list->Count() != Count()) {
        return false;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        if (!Get(i)->Equals(list->Get(i))) {
            return false;
        }
    }
    return true;
}

// Equal lists always have equal counts, so this agrees with Equals; (1, 2) and (3, 4) both hash to
// 2.
uint32_t INKList::Hash() const {
    return static_cast<uint32_t>(Count());
}

void INKList::Describe(INKStringAppender& appender) const {
    INKType::Describe(appender);
    AppendFormat(appender, " { count = %u, values = (\n", static_cast<uint32_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        AppendFormat(appender, "\t%u : %@\n", static_cast<uint32_t>(i), Get(i));
    }
    AppendFormat(appender, ") }");
}

// The iterator fixes its end at the count the list has now, and it is autoreleased.
INKIterator* INKList::Iterator() const {
    return AutoRelease(new ListIter(this));
}

void INKList::GetAll(INKType** buffer) const {
    GetRange(buffer, 0, Count());
}

// The generic path calls Get once per item and stores borrowed pointers, with no retain; both
// concrete lists override it with a single memcpy.
void INKList::GetRange(INKType** buffer, int32_t start, int32_t count) const {
    base::CheckRange(start, count, Count());
    base::CheckBuffer(count, buffer);
    for (int32_t i = 0; i < count; ++i) {
        buffer[i] = Get(start + i);
    }
}

bool INKList::Contains(const INKType* value) const {
    return IndexOf(this, value) >= 0;
}

// Each element is found by a linear IndexOf, so the work grows with the product of the two sizes.
// An empty collection answers true.
bool INKList::ContainsAll(const INKCollection* collection) const {
    base::CheckNotNull(collection);
    for (INKIterator* iterator = collection->Iterator(); iterator->HasNext();) {
        if (!Contains(iterator->Next())) {
            return false;
        }
    }
    return true;
}

// count_ items sit in the trailing block, and each holds one reference.
List::~List() {
    INKType** items = Items();
    for (int32_t i = 0; i < count_; ++i) {
        Release(items[i]);
    }
}

// The items begin sizeof(List) bytes past this; the static_assert in Allocate keeps that offset
// aligned for pointers.
INKType** List::Items() const {
    return reinterpret_cast<INKType**>(const_cast<char*>(reinterpret_cast<const char*>(this)) +
                                       sizeof(List));
}

INKType* List::Get(int32_t index) const {
    base::CheckIndex(index, count_);
    return Items()[index];
}

void List::GetRange(INKType** buffer, int32_t start, int32_t count) const {
    base::CheckRange(start, count, count_);
    base::CheckBuffer(count, buffer);
    // An empty range never reaches memcpy.
    if (count > 0) {
        std::memcpy(buffer, Items() + start, static_cast<std::size_t>(count) * sizeof(INKType*));
    }
}

// The list cannot change, so a copy can be the same object with one more reference.
List* List::CopyOwned() const {
    return Retain(const_cast<List*>(this));
}

Ref<List> List::Allocate(int32_t count) {
    static_assert(sizeof(List) % alignof(INKType*) == 0, "items must start behind the header");
    void* block =
        base::AllocateObject(sizeof(List), static_cast<std::size_t>(count) * sizeof(INKType*));
    return Ref<List>::Adopt(new (block) List(count));
}

MutableList::~MutableList() {
    for (int32_t i = 0; i < length_; ++i) {
        Release(items_[i]);
    }
    std::free(items_);
}

INKType* MutableList::Get(int32_t index) const {
    base::CheckIndex(index, length_);
    return items_[index];
}

void MutableList::GetRange(INKType** buffer, int32_t start, int32_t count) const {
    base::CheckRange(start, count, length_);
    base::CheckBuffer(count, buffer);
    if (count > 0) {
        std::memcpy(buffer, items_ + start, static_cast<std::size_t>(count) * sizeof(INKType*));
    }
}

// CreateList retains each item, and Detach hands the caller the one reference to the new List.
List* MutableList::CopyOwned() const {
    return CreateList(length_, items_).Detach();
}

INKType** MutableList::OpenGap(int32_t index, int32_t count) {
    // The sum is formed in 64 bits, so length_ + count cannot wrap around before it is compared
    // with INT32_MAX.
    const int64_t needed = static_cast<int64_t>(length_) + count;
    if (needed > INT32_MAX) {
        base::RaiseOutOfMemory();
    }
    // The tail is measured before anything moves: the items from index to the old end.
    const auto tail = static_cast<std::size_t>(length_ - index);
    // Example: length 8, capacity 8, one unit inserted at 3. needed is 9, GrownCapacity(9) is 16,
    // the first 3 items are copied to the front and the other 5 are copied to places 4 to 8.
    // Otherwise the tail slides in place with memmove. Either way the gap's places hold leftover
    // values until the caller overwrites all count of them.
    if (needed > capacity_) {
        const int64_t capacity = GrownCapacity(needed);
        auto* items = static_cast<INKType**>(
            std::calloc(static_cast<std::size_t>(capacity), sizeof(INKType*)));
        if (items == nullptr) {
            base::RaiseOutOfMemory();
        }
        // Before the first growth items_ is null and length_ is 0, so there is nothing to copy.
        if (items_ != nullptr) {
            std::memcpy(items, items_, static_cast<std::size_t>(index) * sizeof(INKType*));
            std::memcpy(items + index + count, items_ + index, tail * sizeof(INKType*));
        }
        std::free(items_);
        items_ = items;
        // Capacities stay below 2^31: needed fits in 32 bits, so its power of two does too.
        capacity_ = static_cast<int32_t>(capacity);
    } else {
        std::memmove(items_ + index + count, items_ + index, tail * sizeof(INKType*));
    }
    length_ += count;
    return items_ + index;
}

void MutableList::AddAll(int32_t count, INKType* const* values) {
    CheckItems(count, values);
    if (count == 0) {
        return;
    }
    // Appending leaves an empty tail, so only growth copies anything.
    INKType** gap = OpenGap(length_, count);
    for (int32_t i = 0; i < count; ++i) {
        gap[i] = Retain(values[i]);
    }
}

void MutableList::Insert(int32_t index, INKType* value) {
    // index may equal length_, which appends.
    base::CheckIndex(index, length_ + 1);
    base::CheckNotNull(value);
    *OpenGap(index, 1) = Retain(value);
}

void MutableList::Set(int32_t index, INKType* value) {
    base::CheckIndex(index, length_);
    base::CheckNotNull(value);
    INKType* old = items_[index];
    // The new value is retained before the old one is released, so setting an item to itself never
    // drops its last reference in between.
    items_[index] = Retain(value);
    Release(old);
}

// The removed items are released and the rest close up; capacity never shrinks.
void MutableList::RemoveRange(int32_t start, int32_t count) {
    base::CheckRange(start, count, length_);
    for (int32_t i = start; i < start + count; ++i) {
        Release(items_[i]);
    }
    std::memmove(items_ + start, items_ + start + count,
                 static_cast<std::size_t>(length_ - start - count) * sizeof(INKType*));
    length_ -= count;
}

void MutableList::SetCount(int32_t n) {
    base::CheckSize(n);
    if (n < length_) {
        RemoveRange(n, length_ - n);
    } else if (n > length_) {
        const int32_t added = n - length_;
        INKType** gap = OpenGap(length_, added);
        for (int32_t i = 0; i < added; ++i) {
            // New places get NilValue rather than null, so no item is ever null.
            gap[i] = NilValue();
        }
    }
}

INKType* ListIter::Next() {
    if (current_ == limit_) {
        base::RaiseIllegalState("current_ == limit_");
    }
    // Get checks the index again, so a list that has shrunk since the iterator was made raises
    // there.
    INKType* item = list_->Get(current_);
    current_ += step_;
    return item;
}

Ref<List> CreateList(int32_t count, INKType* const* items) {
    CheckItems(count, items);
    // Allocate takes the count checked by CheckItems just before it.
    Ref<List> list = List::Allocate(count);
    INKType** places = list->Items();
    for (int32_t i = 0; i < count; ++i) {
        places[i] = Retain(items[i]);
    }
    return list;
}

List* MakeList(int32_t count, INKType* const* items) {
    return AutoRelease(CreateList(count, items));
}

// The list is sized from one Count call, and GetAll must fill exactly that many places. It writes
// borrowed pointers, which are retained only after it returns.
Ref<List> CreateListCopy(const INKCollection* collection) {
    base::CheckNotNull(collection);
    Ref<List> list = List::Allocate(collection->Count());
    INKType** places = list->Items();
    try {
        collection->GetAll(places);
    } catch (...) {
        // The places hold no references yet: the new list must not release them.
        std::memset(places, 0, static_cast<std::size_t>(list->Count()) * sizeof(INKType*));
        throw;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        Retain(places[i]);
    }
    return list;
}

Ref<MutableList> CreateMutableList(int32_t capacity) {
    // Only validated; MutableList starts with no array, and its first insertion allocates one.
    base::CheckSize(capacity);
    return Ref<MutableList>::Adopt(new MutableList());
}

MutableList* MakeMutableList(int32_t capacity) {
    return AutoRelease(CreateMutableList(capacity));
}

int32_t IndexOf(const INKList* list, const INKType* value) {
    return IndexOf(list, value, 0, list->Count());
}

// The list's item answers Equals with value as its argument, and the first match in [start, start
// + count) wins.
int32_t IndexOf(const INKList* list, const INKType* value, int32_t start, int32_t count) {
    base::CheckRange(start, count, list->Count());
    for (int32_t i = start; i < start + count; ++i) {
        if (list->Get(i)->Equals(value)) {
            return i;
        }
    }
    return -1;
}

bool IsEmpty(const INKCollection* collection) {
    return collection->Count() == 0;
}

} // namespace nkfoundation::data
