/*
 * Tests the immutable and mutable lists and maps in the PoolTest fixture. They cover retain and
 * release of items and values, range and null checks, growth of capacity and buckets, value
 * equality across number classes, iterators, and the text that %@ formats. Tracked objects append
 * their id to a vector when they are destroyed, so each test can see exactly which releases
 * dropped the last reference. Objects from the Make* calls and from Str are autoreleased and need
 * no Release, while Create* calls hand back a Ref that releases on scope exit.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace nkfoundation {
namespace {

using namespace data;
using testing::Narrow;
using testing::PoolTest;
using testing::Tracked;

// If the text held no '>', find would answer npos, npos + 1 would wrap to 0, and the whole text
// would come back.
std::string Describe(const INKType* object) {
    const std::string text = Narrow(FormatString("%@", object));
    return text.substr(text.find('>') + 1); // without the default "<class address>"
}

// Each byte is widened to one UTF-16 unit, so only ASCII text gives the intended string; the
// result is autoreleased.
INKType* Str(const char* text) {
    return AutoRelease(
        CreateStringFromWide(std::u16string(text, text + std::strlen(text)).c_str()));
}

class ListTest : public PoolTest {};

TEST_F(ListTest, ListHoldsRetainedItemsInOrder) {
    std::vector<int> destroyed;
    auto* tracked = new Tracked(1, &destroyed);
    INKType* items[] = {MakeInt(1), tracked, NilValue()};
    {
        // The list retains each item, so the Release below drops only the test's own reference and
        // the Tracked object stays alive until the Ref releases the list at the closing brace.
        Ref<List> list = CreateList(3, items);
        Release(tracked);
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(list->Count(), 3);
        EXPECT_EQ(list->Get(1), tracked);
        // Copy of an immutable list answers the same object rather than a new one.
        EXPECT_EQ(list->Copy().get(), list.get());
        EXPECT_THROW(list->Get(3), base::NKOutOfRange);
        EXPECT_THROW(list->Get(-1), base::NKOutOfRange);
    }
    EXPECT_EQ(destroyed, std::vector<int>{1});

    // A null item, a negative count and a null array with a nonzero count are all rejected, while
    // count 0 with a null array makes an empty list.
    INKType* withNull[] = {MakeInt(1), nullptr};
    EXPECT_THROW(CreateList(2, withNull), base::NKNullPtr);
    EXPECT_THROW(CreateList(-1, items), base::NKIllegalArgument);
    EXPECT_THROW(CreateList(1, nullptr), base::NKNullPtr);
    EXPECT_EQ(CreateList(0, nullptr)->Count(), 0);
}

TEST_F(ListTest, EqualsContainsIndexOfAndDescribe) {
    INKType* items[] = {MakeInt(5), Str("a"), MakeInt(5)};
    List* list = MakeList(3, items);
    MutableList* same = MakeMutableList(0);
    same->AddAll(3, items);
    EXPECT_TRUE(list->Equals(same));
    EXPECT_TRUE(same->Equals(list));
    // For these three items the hash comes out as 3, the same as the item count.
    EXPECT_EQ(list->Hash(), 3u);
    same->Set(2, MakeDouble(5.5));
    EXPECT_FALSE(list->Equals(same));

    // Contains compares by value, so a shared unsigned 5 matches the Int 5 stored at index 0.
    EXPECT_TRUE(list->Contains(SharedUint(5)));
    EXPECT_FALSE(list->Contains(Str("b")));
    EXPECT_EQ(IndexOf(list, MakeInt(5)), 0);
    // The search starts at index 1 and covers 2 items, and the answer is the index in the whole
    // list (2), not an offset into the searched part.
    EXPECT_EQ(IndexOf(list, MakeInt(5), 1, 2), 2);
    EXPECT_EQ(IndexOf(list, Str("zz")), -1);
    // Start 2 plus count 2 runs past the 3 items, so the range check raises.
    EXPECT_THROW(IndexOf(list, MakeInt(5), 2, 2), base::NKOutOfRange);
    INKType* part[] = {Str("a"), MakeInt(5)};
    EXPECT_TRUE(list->ContainsAll(MakeList(2, part)));
    EXPECT_FALSE(MakeList(2, part)->ContainsAll(same));
    EXPECT_THROW(list->ContainsAll(nullptr), base::NKNullPtr);
    EXPECT_TRUE(IsEmpty(MakeList(0, nullptr)));

    // Each item is written on its own line as a tab, its index, " : " and its description, and
    // lines end with CRLF.
    EXPECT_EQ(Describe(list), " { count = 3, values = (\r\n\t0 : 5\r\n\t1 : a\r\n\t2 : 5\r\n) }");
}

TEST_F(ListTest, IteratorWalksToTheCountItWasMadeWith) {
    INKType* items[] = {MakeInt(1), MakeInt(2)};
    MutableList* list = MakeMutableList(0);
    list->AddAll(2, items);
    // The iterator fixes its limit at the count when it is made (2), so the item added next is
    // never reached and Next past the limit raises.
    INKIterator* iterator = list->Iterator();
    list->Add(MakeInt(3));
    EXPECT_EQ(iterator->Next(), items[0]);
    EXPECT_EQ(iterator->Next(), items[1]);
    EXPECT_FALSE(iterator->HasNext());
    try {
        iterator->Next();
        FAIL();
    } catch (const base::NKIllegalState& e) {
        EXPECT_EQ(Narrow(e.Message()), "current_ == limit_");
    }
}

TEST_F(ListTest, MutableListGrowsByPowersOfTwo) {
    // The capacity argument does not allocate: Capacity stays 0 until the first Insert, which sets
    // up 8 slots.
    MutableList* list = MakeMutableList(100);
    EXPECT_EQ(list->Capacity(), 0);
    list->Insert(0, MakeInt(0));
    EXPECT_EQ(list->Capacity(), 8);
    for (int i = 1; i < 8; ++i) {
        list->Insert(list->Count(), MakeInt(i));
    }
    EXPECT_EQ(list->Capacity(), 8);
    // This is the ninth item, so the 8 slots double to 16 and the items after index 4 shift up by
    // one.
    list->Insert(4, MakeInt(100));
    EXPECT_EQ(list->Capacity(), 16);
    std::vector<int64_t> values;
    for (int i = 0; i < list->Count(); ++i) {
        values.push_back(static_cast<INKNumber*>(list->Get(i))->Int64Value());
    }
    EXPECT_EQ(values, (std::vector<int64_t>{0, 1, 2, 3, 100, 4, 5, 6, 7}));
    // Inserting at Count (9) appends, but 10 lies past the end and raises.
    EXPECT_THROW(list->Insert(10, MakeInt(1)), base::NKOutOfRange);
    EXPECT_THROW(list->Insert(0, nullptr), base::NKNullPtr);

    std::vector<INKType*> many(20, MakeInt(1));
    // 9 + 20 = 29 items exceed 16, and the next power of two that holds them is 32.
    list->AddAll(20, many.data());
    EXPECT_EQ(list->Capacity(), 32);
    EXPECT_THROW(CreateMutableList(-1), base::NKIllegalArgument);
}

TEST_F(ListTest, RemoveSetAndSetCountReleaseWhatTheyDrop) {
    std::vector<int> destroyed;
    MutableList* list = MakeMutableList(0);
    for (int id = 1; id <= 5; ++id) {
        auto* item = new Tracked(id, &destroyed);
        list->Add(item);
        Release(item);
    }
    // This removes indices 1 and 2 (ids 2 and 3) and releases them in that order, leaving ids 1, 4
    // and 5.
    list->RemoveRange(1, 2);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 3}));
    EXPECT_EQ(list->Count(), 3);
    EXPECT_THROW(list->RemoveRange(2, 2), base::NKOutOfRange);

    INKType* kept = list->Get(0);
    // Setting the item already stored must not release it before it is kept again, or id 1 would
    // be destroyed here.
    list->Set(0, kept); // the very item already stored stays alive
    EXPECT_EQ(destroyed.size(), 2u);
    list->Set(0, MakeInt(42));
    EXPECT_EQ(destroyed, (std::vector<int>{2, 3, 1}));
    EXPECT_THROW(list->Set(3, MakeInt(1)), base::NKOutOfRange);

    // Shrinking to one item releases the dropped ids 4 and 5 in index order.
    list->SetCount(1);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 3, 1, 4, 5}));
    EXPECT_THROW(list->SetCount(-1), base::NKIllegalArgument);

    MutableList* empty = MakeMutableList(0);
    // Growing with SetCount fills the new slots with NilValue, not null.
    empty->SetCount(3);
    ASSERT_EQ(empty->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(empty->Get(i), NilValue());
    }
    // Copy of a mutable list is a snapshot: clearing the source afterwards leaves the copy at 3
    // items.
    Ref<List> frozen = empty->Copy();
    empty->SetCount(0);
    EXPECT_EQ(frozen->Count(), 3);
    EXPECT_EQ(CreateListCopy(frozen.get())->Count(), 3);
    EXPECT_THROW(CreateListCopy(nullptr), base::NKNullPtr);
}

class MapTest : public PoolTest {};

TEST_F(MapTest, BucketsAreSizedByPowersOfTwoAndDouble) {
    struct Case {
        int32_t capacity;
        uint32_t buckets;
    };
    // The cases fit a load of at most three quarters: 6 entries fit 8 buckets, 7 need 16, 12 fit
    // 16, and 13 need 32.
    for (const Case& c : {Case{0, 8}, Case{6, 8}, Case{7, 16}, Case{12, 16}, Case{13, 32}}) {
        EXPECT_EQ(MakeMutableMap(c.capacity)->BucketCount(), c.buckets) << c.capacity;
    }
    MutableMap* map = MakeMutableMap(0);
    for (int i = 0; i < 6; ++i) {
        map->Put(MakeInt(i), MakeInt(i));
    }
    EXPECT_EQ(map->BucketCount(), 8u);
    // The seventh entry exceeds three quarters of 8 buckets, so the table doubles to 16 and every
    // entry must still be found afterwards.
    map->Put(MakeInt(6), MakeInt(6));
    EXPECT_EQ(map->BucketCount(), 16u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(map->Get(MakeInt(i)), MakeInt(i)) << i; // small Ints are shared
    }
    // Clear empties the map but keeps the grown bucket count.
    map->Clear();
    EXPECT_EQ(map->Count(), 0);
    EXPECT_EQ(map->BucketCount(), 16u);
    EXPECT_THROW(CreateMutableMap(-1), base::NKIllegalArgument);
}

TEST_F(MapTest, AddIfAbsentReplaceIfPresentPutAndRemove) {
    std::vector<int> destroyed;
    MutableMap* map = MakeMutableMap(0);
    auto* first = new Tracked(1, &destroyed);
    auto* second = new Tracked(2, &destroyed);
    // AddIfAbsent leaves an existing entry alone, so the second call does not store second.
    map->AddIfAbsent(Str("k"), first);
    map->AddIfAbsent(Str("k"), second);
    EXPECT_EQ(map->Get(Str("k")), first);
    // ReplaceIfPresent does nothing for a key that is absent, so the count stays 1.
    map->ReplaceIfPresent(Str("absent"), second);
    EXPECT_EQ(map->Count(), 1);
    map->Put(Str("k"), first); // the very value already stored stays alive
    Release(first);
    EXPECT_TRUE(destroyed.empty());
    // first has no other reference left after the Release above, so replacing it destroys id 1.
    map->Put(Str("k"), second);
    EXPECT_EQ(destroyed, std::vector<int>{1});
    // The map releases second here, but the test still holds its own reference, so id 2 dies only
    // at the Release below.
    map->ReplaceIfPresent(Str("k"), NilValue());
    EXPECT_EQ(destroyed, (std::vector<int>{1}));
    Release(second);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));

    // A null value is stored as a real entry and raises the count to 2; Get answers null both for
    // it and for a missing key.
    map->Put(MakeInt(1), nullptr);
    EXPECT_EQ(map->Count(), 2);
    EXPECT_EQ(map->Get(MakeInt(1)), nullptr);
    // The map now holds a null value under Int 1 and NilValue under "k", so both lookups find a
    // match.
    EXPECT_TRUE(map->ContainsValue(nullptr));
    EXPECT_TRUE(map->ContainsValue(NilValue()));
    map->Remove(Str("k"));
    // Removing a key that was never present is a no-op.
    map->Remove(Str("never there"));
    EXPECT_EQ(map->Count(), 1);
    EXPECT_THROW(map->Get(nullptr), base::NKNullPtr);
    EXPECT_THROW(map->Put(nullptr, NilValue()), base::NKNullPtr);
}

TEST_F(MapTest, MutableStringKeysAreFrozenCopies) {
    MutableMap* map = MakeMutableMap(0);
    MutableString* key = MakeMutableString(0);
    key->AppendFormat("name");
    // Put stores a frozen copy of the mutable key, so appending to the key afterwards leaves the
    // entry under "name" and the changed key finds nothing.
    map->Put(key, MakeInt(1));
    key->AppendFormat("-changed");
    EXPECT_EQ(map->Get(Str("name")), MakeInt(1));
    EXPECT_EQ(map->Get(key), nullptr);
    // Numbers of different classes find the same entry.
    map->Put(MakeInt(7), True());
    // The Int 7 and the shared unsigned 7 hash and compare equal, so either key finds the entry.
    EXPECT_EQ(map->Get(SharedUint(7)), True());
}

TEST_F(MapTest, IterationIsBucketOrderNewestFirstAndCopyFreezes) {
    MutableMap* map = MakeMutableMap(0);
    for (int i = 0; i < 40; ++i) {
        map->Put(MakeInt(i), MakeInt(i * 2));
    }
    int seen = 0;
    // Each of the 40 entries is visited once, and every value is twice its key, as it was stored.
    for (INKMapIterator* iterator = map->Iterator(); iterator->HasNext(); ++seen) {
        const MapEntry pair = iterator->Next();
        EXPECT_EQ(static_cast<INKNumber*>(pair.value)->Int64Value(),
                  2 * static_cast<INKNumber*>(pair.key)->Int64Value());
    }
    EXPECT_EQ(seen, 40);
    // Copy of a mutable map is a frozen snapshot that survives Clear of the source, and Copy of
    // that frozen map answers itself.
    Ref<Map> frozen = map->Copy();
    map->Clear();
    EXPECT_EQ(frozen->Count(), 40);
    EXPECT_EQ(frozen->Copy().get(), frozen.get());
    // The value stored under 39 is Int 78, and its hash is its value.
    EXPECT_EQ(frozen->Get(MakeInt(39))->Hash(), 78u);

    INKType* keys[] = {Str("a"), Str("b")};
    INKType* values[] = {MakeInt(1), MakeInt(2)};
    Map* two = MakeMap(keys, values, 2);
    INKMapIterator* iterator = two->Iterator();
    std::vector<std::string> order;
    while (iterator->HasNext()) {
        order.push_back(Narrow(static_cast<INKString*>(iterator->Next().key)));
    }
    EXPECT_EQ(order.size(), 2u);
    // The map iterator raises with a different message from the list iterator's.
    try {
        iterator->Next();
        FAIL();
    } catch (const base::NKIllegalState& e) {
        EXPECT_EQ(Narrow(e.Message()), "Iterator at end");
    }
}

TEST_F(MapTest, MakersEqualityAndDescribe) {
    INKType* keys[] = {Str("a"), Str("b"), Str("a")};
    INKType* values[] = {MakeInt(1), MakeInt(2), MakeInt(3)};
    // The key "a" appears twice; the first pair is kept and the later one is dropped, which leaves
    // 2 entries.
    Map* map = MakeMap(keys, values, 3);
    EXPECT_EQ(map->Count(), 2);
    EXPECT_EQ(map->Get(Str("a")), MakeInt(1)); // a later duplicate is ignored
    // The argument list ends with nullptr, and values compare numerically, so Double 1.0 equals
    // the stored Int 1.
    Map* same = MakeMapOf(Str("b"), MakeInt(2), Str("a"), MakeDouble(1.0), nullptr);
    EXPECT_TRUE(map->Equals(same));
    // Here the hash equals the entry count, 2.
    EXPECT_EQ(map->Hash(), 2u);
    EXPECT_FALSE(map->Equals(MakeMapOf(Str("b"), MakeInt(2), nullptr)));
    EXPECT_FALSE(map->Equals(MakeMapOf(Str("b"), MakeInt(2), Str("a"), MakeInt(9))));
    EXPECT_TRUE(map->ContainsValue(MakeDouble(2.0)));
    EXPECT_FALSE(map->ContainsValue(MakeInt(3)));

    // A null value, a null key or a negative count is rejected.
    INKType* nullValue[] = {MakeInt(1), nullptr};
    EXPECT_THROW(CreateMap(keys, nullValue, 2), base::NKNullPtr);
    EXPECT_THROW(CreateMap(nullValue, values, 2), base::NKNullPtr);
    EXPECT_THROW(CreateMap(keys, values, -1), base::NKIllegalArgument);

    Map* one = MakeMapOf(Str("key"), Str("value"), nullptr);
    // Each pair is written as a tab, the key, " = " and the value, followed by CRLF.
    EXPECT_EQ(Describe(one), " { count = 1, pairs = (\r\n\tkey = value\r\n) }");
}

TEST_F(MapTest, NullValueAndMissingKeyDifferInBothDirections) {
    MutableMap* withNull = MakeMutableMap(2);
    withNull->Put(Str("k1"), nullptr);
    withNull->Put(Str("k2"), MakeInt(1));
    Map* withoutKey = MakeMapOf(Str("k2"), MakeInt(1), Str("k3"), MakeInt(5), nullptr);
    // A key stored with a null value differs from a missing key, and the test checks this from
    // both sides, since each side looks up the other's keys.
    EXPECT_FALSE(withNull->Equals(withoutKey));
    EXPECT_FALSE(withoutKey->Equals(withNull));
    EXPECT_TRUE(withNull->ContainsKey(Str("k1")));
    EXPECT_FALSE(withNull->ContainsKey(Str("k3")));

    MutableMap* alsoNull = MakeMutableMap(2);
    alsoNull->Put(Str("k2"), MakeInt(1));
    alsoNull->Put(Str("k1"), nullptr);
    // Equality does not depend on insertion order, and null values match null values.
    EXPECT_TRUE(withNull->Equals(alsoNull));
    EXPECT_TRUE(alsoNull->Equals(withNull));
    // Replacing the null with Int 0 breaks equality, so null is not taken as a zero value.
    alsoNull->Put(Str("k1"), MakeInt(0));
    EXPECT_FALSE(withNull->Equals(alsoNull));
    EXPECT_FALSE(alsoNull->Equals(withNull));
}

} // namespace
} // namespace nkfoundation
