/*
 * Exercises the value types end to end: cached small numbers and singletons, equality and hashing
 * across the number classes, narrowing conversions, the "%@" descriptions, Date rounding and
 * local-time text, and Data's description, hash, in-place creation and allocator-backed wrapper.
 * Tests that format descriptions run under the PoolTest fixture. The others build objects directly
 * or through Ref.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/DataWrapper.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace nkfoundation {
namespace {

using namespace data;
using testing::Narrow;
using testing::PoolTest;

// Every description check goes through this helper, which formats with "%@" and narrows the result
// to a std::string.
std::string Describe(const INKType* object) {
    return Narrow(FormatString("%@", object));
}

TEST(SmallNumbers, CachedIntsAreImmortalAndShared) {
    // Values -1 through 9 come from a cache, so the int32 and int64 overloads both return the same
    // immortal object.
    for (int32_t value = -1; value <= 9; ++value) {
        Ref<Int> first = CreateInt(value);
        Ref<Int> second = CreateInt(static_cast<int64_t>(value));
        EXPECT_EQ(first.get(), second.get()) << value;
        EXPECT_TRUE(first->IsImmortal()) << value;
        EXPECT_EQ(first->Int64Value(), value);
    }
    // 10 and -2 lie just outside the cache, so each call makes a fresh object whose only reference
    // is the Ref.
    Ref<Int> ten = CreateInt(10);
    EXPECT_NE(ten.get(), CreateInt(10).get());
    EXPECT_EQ(ten->ReferenceCount(), 1);
    EXPECT_NE(CreateInt(-2).get(), CreateInt(-2).get());
    EXPECT_EQ(SharedZero(), CreateInt(0).get());
    EXPECT_EQ(SharedUint(5)->UInt64Value(), 5u);
    EXPECT_TRUE(SharedUint(9)->IsImmortal());
    // 10 is past the shared unsigned range and throws NKOutOfRange.
    EXPECT_THROW(SharedUint(10), base::NKOutOfRange);
}

TEST(SmallNumbers, ZeroDoublesAreTheSharedIntZero) {
    // Both zeros, negative zero included, become the shared Int zero, which is why -0.0 does not
    // report IsFloating.
    EXPECT_EQ(CreateDouble(0.0).get(), SharedZero());
    EXPECT_EQ(CreateDouble(-0.0).get(), SharedZero());
    EXPECT_FALSE(CreateDouble(-0.0)->IsFloating());
    Ref<INKNumber> half = CreateDouble(0.5);
    EXPECT_TRUE(half->IsFloating());
    EXPECT_EQ(half->DoubleValue(), 0.5);
}

TEST(Numbers, EqualValuesOfDifferentClassesAreEqualAndHashAlike) {
    Int five(5);
    Double fiveDouble(5.0);
    // An Int, a Uint and a Double that all hold 5 compare equal in every pairing, and each hashes
    // to 5.
    const INKNumber* numbers[] = {&five, SharedUint(5), &fiveDouble};
    for (const INKNumber* a : numbers) {
        for (const INKNumber* b : numbers) {
            EXPECT_TRUE(a->Equals(b));
        }
        EXPECT_EQ(a->Hash(), 5u);
    }
    // Int(-5) also hashes to 5, so the sign does not reach the hash.
    EXPECT_EQ(Int(-5).Hash(), 5u);
    // NaNs with different payloads still compare equal.
    Double nan1(std::nan("")), nan2(std::nan("1"));
    EXPECT_TRUE(nan1.Equals(&nan2));
    EXPECT_FALSE(Double(5.5).Equals(&five));
    EXPECT_FALSE(five.Equals(MakeLiteral("5")));
    // With a signed side both compare as signed 64-bit values.
    Int minusOne(-1);
    // Compared as signed 64-bit values, UINT64_MAX is -1, so the two are equal.
    Uint allBits(UINT64_MAX);
    EXPECT_TRUE(minusOne.Equals(&allBits));
    EXPECT_FALSE(Int(1).Equals(SharedUint(2)));
}

TEST(Numbers, DoubleHashSumsTheWholeAndFractionParts) {
    // 2.5 hashes to 2 + 2147483647. The sign is ignored, 2^32 hashes to 1, and infinity hashes to
    // 0.
    EXPECT_EQ(Double(2.5).Hash(), 2u + 2147483647u);
    EXPECT_EQ(Double(-2.5).Hash(), Double(2.5).Hash());
    EXPECT_EQ(Double(4294967296.0).Hash(), 1u);
    EXPECT_EQ(Double(std::numeric_limits<double>::infinity()).Hash(), 0u);
}

TEST(Numbers, WidthsAndConversions) {
    struct Case {
        int64_t value;
        bool needs64;
    };
    // Only values outside the int32 range need 64 bits: 2147483648 and -2147483649 do, while
    // INT32_MIN and INT32_MAX do not.
    for (const Case& c : {Case{2147483648LL, true}, Case{-2147483648LL, false},
                          Case{2147483647LL, false}, Case{-2147483649LL, true}}) {
        EXPECT_EQ(Int(c.value).Needs64Bits(), c.needs64) << c.value;
    }
    EXPECT_FALSE(Uint(4294967295ULL).Needs64Bits());
    EXPECT_TRUE(Uint(4294967296ULL).Needs64Bits());
    // A Double reports 64 bits even for 1.0.
    EXPECT_TRUE(Double(1.0).Needs64Bits());

    const Int big(0x1234567890LL);
    // 0x1234567890 narrows to its low 32 bits, 0x34567890.
    EXPECT_EQ(big.Int32Value(), 0x34567890);
    EXPECT_EQ(big.UInt32Value(), 0x34567890u);
    // Double-to-integer conversion truncates toward zero, so -3.9 becomes -3.
    EXPECT_EQ(Double(-3.9).Int32Value(), -3);
    EXPECT_EQ(Double(-3.9).Int64Value(), -3);
    EXPECT_EQ(Double(3e9).UInt32Value(), 3000000000u);
    // Out-of-range values and NaN convert to the minimum of the target type.
    EXPECT_EQ(Double(1e300).Int64Value(), INT64_MIN);
    EXPECT_EQ(Double(std::nan("")).Int32Value(), INT32_MIN);
    // UINT64_MAX has no exact double, and the literal rounds to the same nearest double, 2^64.
    EXPECT_EQ(Uint(UINT64_MAX).DoubleValue(), 18446744073709551615.0);
    EXPECT_EQ(Int(-7).DoubleValue(), -7.0);
}

TEST_F(PoolTest, ScalarDescriptions) {
    // INT64_MIN is written as -max - 1 because 9223372036854775808 does not fit in a signed
    // literal.
    Int negative(-9223372036854775807LL - 1);
    Uint huge(UINT64_MAX);
    Double pi(3.25);
    EXPECT_EQ(Describe(&negative), "-9223372036854775808");
    EXPECT_EQ(Describe(&huge), "18446744073709551615");
    // A double is printed with six decimals.
    EXPECT_EQ(Describe(&pi), "3.250000");
    EXPECT_EQ(Describe(True()), "true");
    EXPECT_EQ(Describe(False()), "false");
    EXPECT_EQ(Describe(NilValue()), "null");
}

TEST(Scalars, BooleansAndNilAreImmortalSingletons) {
    EXPECT_EQ(GetBool(true), True());
    EXPECT_EQ(GetBool(false), False());
    EXPECT_TRUE(True()->BoolValue());
    EXPECT_FALSE(False()->BoolValue());
    EXPECT_FALSE(True()->Equals(False()));
    EXPECT_TRUE(True()->IsImmortal());
    EXPECT_TRUE(NilValue()->IsImmortal());
    EXPECT_EQ(NilValue(), NilValue());
}

TEST(Dates, MillisecondsRoundHalfAwayFromZero) {
    struct Case {
        double seconds;
        int64_t milliseconds;
    };
    // Worked values: 1.0625 s is 1062.5 ms, which rounds to 1063, and the negative case mirrors it
    // to -1063. 0.0125 s becomes 13, and 1.0004 s (1000.4 ms) becomes 1000.
    for (const Case& c : {Case{1.0625, 1063}, Case{-1.0625, -1063}, Case{0.0125, 13},
                          Case{-0.0125, -13}, Case{0.0, 0}, Case{1.0004, 1000}}) {
        EXPECT_EQ(util::Date(c.seconds).Milliseconds(), c.milliseconds) << c.seconds;
    }
}

TEST_F(PoolTest, DatesCompareByTheirSecondsAndDescribeAsLocalTime) {
    Ref<util::Date> a = util::CreateDate(86400.75);
    util::Date b(86400.75);
    // A created Date and a stack Date with the same seconds are equal, while 86400.5 differs, so
    // fractional seconds take part in equality. The hash keeps only the whole seconds.
    EXPECT_TRUE(a->Equals(&b));
    EXPECT_FALSE(a->Equals(util::CreateDate(86400.5).get()));
    EXPECT_EQ(a->Hash(), 86400u);
    EXPECT_EQ(a->Seconds(), 86400.75);

    // The local time zone comes from TZ, read by the C runtime.
    setenv("TZ", "UTC", 1);
    // tzset makes the C runtime re-read TZ after setenv. Without it the earlier zone could stay in
    // use and the expected text would not match.
    tzset();
    EXPECT_EQ(Describe(a.get()), "Fri Jan  2 00:00:00 1970");
    // A time of 1e18 seconds describes as an empty string.
    EXPECT_EQ(Describe(util::CreateDate(1e18).get()), "");
}

// Bytes 0, 1, 2, ... for data tests.
std::vector<uint8_t> Counting(std::size_t n) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

// The part of a description after the default "<class address>".
std::string Payload(const INKType* object) {
    const std::string text = Describe(object);
    // If no '>' is found, npos + 1 wraps to 0 and the whole description is returned.
    return text.substr(text.find('>') + 1);
}

TEST_F(PoolTest, DataDescribesShortDataWholeAndLongDataShortened) {
    const std::vector<uint8_t> bytes = Counting(30);
    // 23 bytes are described whole. At 24 the description shows the first 16 and the last 8 bytes
    // around " ... ".
    Ref<Data> short23 = CreateData(bytes.data(), 23);
    Ref<Data> long24 = CreateData(bytes.data(), 24);
    Ref<Data> empty = CreateData(nullptr, 0);
    EXPECT_EQ(Payload(short23.get()),
              " { length = 23, bytes = 0x000102030405060708090a0b0c0d0e0f10111213141516}");
    EXPECT_EQ(Payload(long24.get()),
              " { length = 24, bytes = 0x000102030405060708090a0b0c0d0e0f ... 1011121314151617}");
    EXPECT_EQ(Payload(empty.get()), " { length = 0, bytes = 0x}");
    // rfind with position 0 only matches at the start, so this checks the description's prefix.
    EXPECT_EQ(Describe(short23.get()).rfind("<nkfoundation::data::Data 0x", 0), 0u);
}

TEST(Data, EqualsAndElfHash) {
    const std::vector<uint8_t> bytes = Counting(40);
    Ref<Data> a = CreateData(bytes.data(), 40);
    Ref<Data> b = CreateData(bytes.data(), 40);
    Ref<Data> shorter = CreateData(bytes.data(), 39);
    EXPECT_TRUE(a->Equals(b.get()));
    // 40 and 39 bytes differ in length, so the objects are unequal even though their hashes match.
    EXPECT_FALSE(a->Equals(shorter.get()));
    EXPECT_EQ(a->Hash(), b->Hash());
    // Only the first 16 bytes count.
    EXPECT_EQ(a->Hash(), shorter->Hash());
    const uint8_t abc[] = {'a', 'b', 'c'};
    // Worked value: 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783. None of these
    // reach the top nibble.
    EXPECT_EQ(CreateData(abc, 3)->Hash(), 0x6783u);
    const uint8_t high[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Worked by hand through the high-nibble folding.
    uint32_t h = 0;
    // Each byte is shifted in, any top nibble is folded down into bits 4..7, and that nibble is
    // then cleared.
    for (uint8_t byte : high) {
        h = (h << 4) + byte;
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
        }
        h &= ~g;
    }
    EXPECT_EQ(CreateData(high, 8)->Hash(), h);
    // Copying immutable Data returns the same object.
    EXPECT_EQ(a->Copy().get(), a.get());
}

TEST(Data, InPlaceBlockBecomesTheObject) {
    // The block holds kHeaderBytes of header room followed by 8 payload bytes. CreateDataInPlace
    // turns it into the object with capacity 8 and length 5.
    void* block = std::calloc(1, Data::kHeaderBytes + 8);
    std::memcpy(static_cast<uint8_t*>(block) + Data::kHeaderBytes, "abcdefgh", 8);
    Ref<Data> data = CreateDataInPlace(block, 8, 5);
    EXPECT_EQ(static_cast<const void*>(data.get()), block);
    EXPECT_EQ(data->Length(), 5);
    EXPECT_EQ(std::memcmp(data->Bytes(), "abcde", 5), 0);

    void* other = std::calloc(1, Data::kHeaderBytes + 8);
    // A length of 9 exceeds the capacity of 8, and -1 is negative, so both throw. The test then
    // frees the block itself.
    EXPECT_THROW(CreateDataInPlace(other, 8, 9), base::NKOutOfRange);
    EXPECT_THROW(CreateDataInPlace(other, 8, -1), base::NKOutOfRange);
    std::free(other);
}

// An allocator that counts what it gives back.
class CountingAllocator final : public base::INKAllocator {
public:
    // Asking for at least one byte gives a real block even for a zero-size request.
    void* Allocate(std::size_t bytes) override { return std::calloc(1, bytes == 0 ? 1 : bytes); }
    void Free(void* block) override {
        ++freed;
        std::free(block);
    }
    void* Reallocate(void* block, std::size_t bytes) override { return std::realloc(block, bytes); }
    int freed = 0;
};

TEST(Data, WrapperGivesItsBytesBackAndEqualsData) {
    // Adopt takes the allocator's first reference, so its count starts at 1.
    Ref<CountingAllocator> allocator = Ref<CountingAllocator>::Adopt(new CountingAllocator());
    void* bytes = allocator->Allocate(4);
    std::memcpy(bytes, "wxyz", 4);
    {
        // The wrapper holds a second reference to the allocator. Releasing the wrapper frees the
        // bytes through the allocator, which brings the free count to 1 and the reference count
        // back to 1.
        Ref<DataWrapper> wrapper = CreateDataWrapper(bytes, 4, allocator.get());
        EXPECT_EQ(allocator->ReferenceCount(), 2);
        EXPECT_TRUE(wrapper->Equals(CreateData("wxyz", 4).get()));
        EXPECT_EQ(wrapper->Hash(), CreateData("wxyz", 4)->Hash());
    }
    EXPECT_EQ(allocator->freed, 1);
    EXPECT_EQ(allocator->ReferenceCount(), 1);
    // A null allocator or null bytes raise NKNullPtr, while a negative length raises
    // NKIllegalArgument.
    EXPECT_THROW(CreateDataWrapper(bytes, 4, nullptr), base::NKNullPtr);
    EXPECT_THROW(CreateDataWrapper(nullptr, 4, allocator.get()), base::NKNullPtr);
    EXPECT_THROW(CreateDataWrapper(bytes, -1, allocator.get()), base::NKIllegalArgument);
}

} // namespace
} // namespace nkfoundation
