/*
 * Tests the string layer. It covers StringHash values and its rule of hashing only the first and
 * last eight units of long texts, and equality across literal, UTF-16 and mutable strings. It also
 * checks range and null handling, and how the UTF-16 and UTF-8 builders grow and hand their heap
 * block to a finished string. The remaining cases cover MutableString editing, including edits
 * that read from the string itself, find and replace, and encoding into C strings and byte
 * buffers.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/StringHash.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/impl/UTF8Builder.h"
#include "nkfoundation/util/INKEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

namespace nkfoundation {
namespace {

using data::CreateString;
using data::MakeLiteral;
using testing::Narrow;
using testing::PoolTest;
using testing::Units;

TEST(StringHash, PinnedValues) {
    EXPECT_EQ(data::StringHash(u"abc", 3), 516202353u);
    // An empty text hashes to 0, and bytes hash the same as UTF-16 units of equal value.
    EXPECT_EQ(data::StringHash(u"", 0), 0u);
    EXPECT_EQ(data::StringHash(reinterpret_cast<const uint8_t*>("abc"), 3), 516202353u);
}

TEST(StringHash, LongTextsHashTheirFirstAndLastEightUnits) {
    const std::u16string text = u"0123456789abcdefg"; // 17 units
    std::u16string changedMiddle = text;
    // Of the 17 units, 0 to 7 and 9 to 16 are hashed, so unit 8 alone does not count.
    changedMiddle[8] = u'X';
    std::u16string changedEdge = text;
    changedEdge[9] = u'X';
    EXPECT_EQ(data::StringHash(text.data(), 17), data::StringHash(changedMiddle.data(), 17));
    EXPECT_NE(data::StringHash(text.data(), 17), data::StringHash(changedEdge.data(), 17));
}

TEST_F(PoolTest, StringsOfEveryClassWithEqualTextAreEqualAndHashAlike) {
    // At 25 units the text is long enough that only its edges are hashed. The final case changes
    // the last unit, which does count.
    const char kText[] = "the same rather long text";
    impl::NKLiteral* literal = MakeLiteral(kText);
    auto string = data::CreateStringFromWide(u"the same rather long text");
    data::MutableString* mutableString = data::MutableCopy(literal);
    const data::INKString* all[] = {literal, string.get(), mutableString};
    for (const data::INKString* a : all) {
        for (const data::INKString* b : all) {
            EXPECT_TRUE(a->Equals(b));
            EXPECT_EQ(a->Hash(), b->Hash());
        }
    }
    EXPECT_FALSE(string->Equals(base::MallocAllocator()));
    EXPECT_FALSE(string->Equals(MakeLiteral("the same rather long texT")));
}

TEST_F(PoolTest, GetCharsChecksItsRange) {
    auto string = CreateString(u"abc", 3);
    // Requests that reach past the 3 units raise NKOutOfRange, and a null buffer raises NKNullPtr.
    char16_t buffer[4] = {};
    string->GetChars(buffer, 3, 0);
    EXPECT_THROW(string->GetChars(buffer, 4, 0), base::NKOutOfRange);
    EXPECT_THROW(string->GetChars(buffer, 1, 3), base::NKOutOfRange);
    EXPECT_THROW(string->GetChars(nullptr, 0, 1), base::NKNullPtr);
    EXPECT_THROW(MakeLiteral("abc")->GetChars(buffer, 4, 0), base::NKOutOfRange);
    EXPECT_THROW(string->CharAt(3), base::NKOutOfRange);
    // A negative length raises. A null source is accepted only with length 0, which gives an empty
    // string.
    EXPECT_THROW(CreateString(u"abc", -1), base::NKIllegalArgument);
    EXPECT_THROW(CreateString(nullptr, 1), base::NKNullPtr);
    EXPECT_EQ(CreateString(nullptr, 0)->Length(), 0);
}

TEST(UTF16Builder, GrowsIntoABlockLaidOutAsAString) {
    // The units start behind a header of 12 units (vtable, count, length, hash) here.
    const std::size_t header = data::UTF16String::kHeaderUnits;
    EXPECT_EQ(header, 12u);
    impl::UTF16BuilderT<255> builder;
    const std::u16string text(256, u'x');
    // 256 units exceed the 255 inline units, so the builder moves to a 512-unit heap block,
    // leaving 512 - 12 - 1 = 499 units of room.
    builder.AppendChars(text.data(), 256);
    ASSERT_TRUE(builder.OnHeap());
    EXPECT_EQ(builder.Capacity(), 499u); // a 512-unit block less header and terminator
    // TakeString hands the heap block over as the string itself and returns the builder to its
    // empty inline state.
    auto string = builder.TakeString();
    EXPECT_EQ(Units(string.get()), text);
    EXPECT_EQ(string->DirectChars()[256], 0);
    // The block was handed over and shrunk to header, text and terminator.
    EXPECT_GE(malloc_usable_size(string.get()), data::UTF16String::BlockBytes(256));
    EXPECT_LT(malloc_usable_size(string.get()), data::UTF16String::BlockBytes(256) + 32);
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_FALSE(builder.OnHeap());
    EXPECT_EQ(builder.Capacity(), 255u);
}

TEST(UTF16Builder, TakeStringOfInlineTextCopies) {
    impl::UTF16BuilderT<255> builder;
    // Inline text has no heap block to hand over, so the string receives a copy.
    builder.AppendText("abc", 3);
    auto string = builder.TakeString();
    EXPECT_EQ(Narrow(string.get()), "abc");
    EXPECT_EQ(builder.Length(), 0);
}

TEST(UTF16Builder, HeapBlocksGrowInSteps) {
    impl::UTF16Builder builder; // no inline room
    builder.AppendText("a", 1);
    // The first block is 256 units, leaving 243. Because 601 units exceed the 499 of a 512-unit
    // block, the builder grows straight to 768 units, leaving 755.
    EXPECT_EQ(builder.Capacity(), 256 - data::UTF16String::kHeaderUnits - 1);
    const std::string more(600, 'b');
    builder.AppendText(more.data(), 600);
    EXPECT_EQ(builder.Capacity(), 768 - data::UTF16String::kHeaderUnits - 1);
    EXPECT_EQ(builder.Length(), 601);
}

TEST(UTF8Builder, GrowsInStepsOf512Bytes) {
    impl::UTF8BuilderT<1023> builder;
    const std::string text(1024, 'z');
    builder.AppendText(text.data(), 1024);
    // 1024 bytes exceed the 1023 inline, giving a 1536-byte block that keeps one byte for the
    // terminator.
    EXPECT_EQ(builder.Capacity(), 1535u);
    EXPECT_EQ(std::string(builder.Bytes()), text);
    builder.AppendChars(u"\u00e9", 1);
    // UTF-16 input is stored as UTF-8.
    EXPECT_EQ(std::string(builder.Bytes(), builder.Length()).substr(1024), "\xC3\xA9");
}

TEST_F(PoolTest, CreateStringFromEncodedHandsOverTheBuilderBlock) {
    const char kBytes[] = "caf\xC3\xA9";
    auto string = data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(kBytes), 5,
                                                util::UTF8Encoding());
    EXPECT_EQ(Units(string.get()), u"caf\u00e9");
    // E2 82 starts a three-byte UTF-8 sequence that never finishes, so decoding fails.
    const uint8_t incomplete[] = {0xE2, 0x82};
    try {
        data::CreateStringFromEncoded(incomplete, 2, util::UTF8Encoding());
        FAIL();
    } catch (const base::NKIllegalArgument& error) {
        EXPECT_EQ(Narrow(error.Message()), "decode failed");
    }
    // A null encoding raises NKNullPtr, while null bytes with length 0 give an empty string.
    EXPECT_THROW(data::CreateStringFromEncoded(incomplete, 2, nullptr), base::NKNullPtr);
    EXPECT_EQ(data::CreateStringFromEncoded(nullptr, 0, util::UTF8Encoding())->Length(), 0);
}

TEST_F(PoolTest, MutableStringEditsInPlace) {
    auto text = data::CreateMutableString(0);
    data::Append(text.get(), MakeLiteral("hello world"));
    // Insert puts text before the given index, so at 5 the comma lands right after hello.
    text->Insert(5, MakeLiteral(","));
    EXPECT_EQ(Narrow(text.get()), "hello, world");
    // Delete takes a start and a count: 0 and 7 remove hello, the comma and the space.
    text->Delete(0, 7);
    EXPECT_EQ(Narrow(text.get()), "world");
    text->Replace(0, 1, MakeLiteral("W"));
    text->Replace(4, 1, MakeLiteral("D!"));
    EXPECT_EQ(Narrow(text.get()), "WorlD!");
    text->InsertWString(0, u"[");
    text->InsertChars(text->Length(), u"]", 1);
    // InsertRange copies the units of abc from 1 for a count of 2, which is bc, and inserts them
    // at index 1.
    text->InsertRange(1, MakeLiteral("abc"), 1, 2);
    EXPECT_EQ(Narrow(text.get()), "[bcWorlD!]");
    // The inserted text is read as it was before the insert, so the result is a plain doubling.
    text->Insert(0, text.get()); // a string inserted into itself
    EXPECT_EQ(Narrow(text.get()), "[bcWorlD!][bcWorlD!]");
    // Delete returns the string for chaining. Replace then swaps bc for the whole current text.
    text->Delete(10, 10)->Replace(1, 2, text.get());
    EXPECT_EQ(Narrow(text.get()), "[[bcWorlD!]WorlD!]");
    // The source points into the string's own buffer, yet the three units [bc are inserted as they
    // stood before the edit.
    text->InsertChars(0, text->DirectChars() + 1, 3);
    EXPECT_EQ(Narrow(text.get()), "[bc[[bcWorlD!]WorlD!]");
    // The units stay terminated after every edit.
    EXPECT_EQ(text->UTF16Chars()[text->Length()], 0);
    text->Clear();
    EXPECT_EQ(text->Length(), 0);
}

TEST_F(PoolTest, MutableStringChecksBeforeChanging) {
    auto text = data::CreateMutableString(0);
    data::Append(text.get(), MakeLiteral("abc"));
    // Index 4 lies past length 3, and a start of 2 with a count of 2 runs past the end.
    EXPECT_THROW(text->Insert(4, MakeLiteral("x")), base::NKOutOfRange);
    EXPECT_THROW(text->Delete(2, 2), base::NKOutOfRange);
    EXPECT_THROW(text->Replace(1, 1, nullptr), base::NKNullPtr);
    EXPECT_THROW(text->InsertWString(0, nullptr), base::NKNullPtr);
    // Each failed call left the text unchanged.
    EXPECT_EQ(Narrow(text.get()), "abc");
    EXPECT_THROW(data::CreateMutableString(-1), base::NKIllegalArgument);
}

TEST_F(PoolTest, MutableStringCapacityIsAHint) {
    // A hint of 300 units rounds up to a 512-unit block with 499 units of room.
    EXPECT_EQ(data::CreateMutableString(300)->Builder().Capacity(),
              512 - data::UTF16String::kHeaderUnits - 1);
    // A huge capacity (as outside data may announce) reserves a bounded block.
    auto huge = data::CreateMutableString(INT32_MAX);
    // The huge request is not reserved in full, yet appending still grows the builder to fit 70000
    // units.
    EXPECT_LT(huge->Builder().Capacity(), 70000u);
    const std::string text(70000, 'h');
    huge->Builder().AppendText(text.data(), 70000);
    EXPECT_EQ(huge->Length(), 70000);
}

TEST_F(PoolTest, TrimRemovesWhiteSpaceAtBothEnds) {
    auto text = data::CreateMutableString(0);
    data::Append(text.get(), MakeLiteral(" \t in side \r\n"));
    // Spaces, tabs, CR and LF are removed from both ends, while the inner space stays.
    text->Trim();
    EXPECT_EQ(Narrow(text.get()), "in side");
    auto blank = data::CreateMutableString(0);
    data::Append(blank.get(), MakeLiteral("   "));
    EXPECT_EQ(blank->Trim()->Length(), 0);
}

TEST_F(PoolTest, TakeStringAndCopyGiveIndependentStrings) {
    auto text = data::CreateMutableString(1000);
    data::Append(text.get(), MakeLiteral("frozen"));
    auto copy = text->Copy();
    // Copy and TakeString each give a separate string. After TakeString the mutable string is
    // empty and can be reused without changing either result.
    auto taken = text->TakeString();
    EXPECT_EQ(text->Length(), 0);
    data::Append(text.get(), MakeLiteral("new"));
    EXPECT_EQ(Narrow(copy.get()), "frozen");
    EXPECT_EQ(Narrow(taken.get()), "frozen");
}

TEST_F(PoolTest, FindReplaceAndAffixes) {
    data::MutableString* text = data::MutableCopy(MakeLiteral("a-b-c-"));
    // ReplaceAll returns the number of replacements. Inserted text is not searched again, so each
    // dash is doubled exactly once.
    EXPECT_EQ(data::ReplaceAll(text, MakeLiteral("-"), MakeLiteral("--")), 3);
    EXPECT_EQ(Narrow(text), "a--b--c--");
    // An empty pattern replaces nothing and returns 0.
    EXPECT_EQ(data::ReplaceAll(text, MakeLiteral(""), MakeLiteral("x")), 0);
    // The search starts at position 1 and covers 6 units, 1 to 6, and finds b-- at 3.
    const data::FoundRange found = data::Find(text, MakeLiteral("b--"), 1, 6);
    EXPECT_EQ(found.position, 3);
    EXPECT_EQ(found.length, 3);
    // c-- sits at 6 to 8, but a start of 0 with 8 units covers only 0 to 7. A match must lie
    // wholly inside the range.
    EXPECT_EQ(data::Find(text, MakeLiteral("c--"), 0, 8).position, -1);
    EXPECT_THROW(data::Find(text, nullptr, 0, 1), base::NKNullPtr);
    // A start of 5 with 9 units runs past the length of 9 and raises.
    EXPECT_THROW(data::Find(text, MakeLiteral("a"), 5, 9), base::NKOutOfRange);
    EXPECT_TRUE(data::StartsWith(text, MakeLiteral("a--")));
    EXPECT_TRUE(data::EndsWith(text, MakeLiteral("c--")));
    // A suffix longer than the text never matches.
    EXPECT_FALSE(data::EndsWith(MakeLiteral("c"), MakeLiteral("abc")));
    EXPECT_FALSE(data::StartsWith(text, MakeLiteral("b")));
}

TEST_F(PoolTest, CStringConversions) {
    auto accented = CreateString(u"caf\u00e9", 4);
    EXPECT_STREQ(accented->UTF8String(), "caf\xC3\xA9");
    try {
        // é has no ASCII form, so CString raises.
        accented->CString(util::ASCIIEncoding());
        FAIL();
    } catch (const base::NKException& error) {
        EXPECT_EQ(Narrow(error.Message()), "INKString::CString failed");
    }
    uint8_t bytes[8] = {};
    std::size_t written = 0;
    // With a replacement byte, Encode writes ? for é and returns the 4 units it consumed.
    EXPECT_EQ(accented->Encode(0, 4, util::ASCIIEncoding(), '?', bytes, sizeof bytes, &written), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), written), "caf?");
    char buffer[8];
    // CStringInto returns false when the text cannot be encoded or does not fit, but still leaves
    // a terminated prefix: caf for ASCII, or ca in 3 bytes for UTF-8.
    EXPECT_FALSE(accented->CStringInto(buffer, sizeof buffer, util::ASCIIEncoding()));
    EXPECT_STREQ(buffer, "caf");
    // é takes 2 bytes, so café needs 5 bytes plus a terminator, which 8 bytes hold.
    EXPECT_TRUE(accented->CStringInto(buffer, sizeof buffer, util::UTF8Encoding()));
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    EXPECT_FALSE(accented->CStringInto(buffer, 3, util::UTF8Encoding()));
    EXPECT_STREQ(buffer, "ca");
    // A zero-size buffer cannot even hold the terminator.
    EXPECT_FALSE(accented->CStringInto(buffer, 0, util::UTF8Encoding()));
    // Measuring without a buffer.
    EXPECT_EQ(accented->Encode(1, 3, util::UTF8Encoding(), 0, nullptr, 0, &written), 3);
    EXPECT_EQ(written, 4u);
}

TEST_F(PoolTest, LiteralsEncodeThroughWindows) {
    // Longer than one window of 64 units, encoded with an encoding that is not ASCII-based
    // in how it treats bytes above 127.
    static char kLong[101];
    // kLong is static and zero-filled, so the 100 q characters are terminated at index 100 and the
    // text lives in static storage as a literal needs.
    std::memset(kLong, 'q', 100);
    impl::NKLiteral* literal = data::MakeLiteral(kLong);
    std::size_t written = 0;
    // The qualified call runs INKString's Encode rather than any NKLiteral override, and with a
    // null buffer it only measures.
    EXPECT_EQ(literal->INKString::Encode(0, 100, util::UTF8Encoding(), 0, nullptr, 0, &written),
              100);
    EXPECT_EQ(written, 100u);
    std::string out(100, '\0');
    // With only 70 bytes of room, 70 units are encoded and the count stops there, past the window
    // edge at 64.
    EXPECT_EQ(literal->INKString::Encode(0, 100, util::ASCIIEncoding(), 0,
                                         reinterpret_cast<uint8_t*>(out.data()), 70, &written),
              70);
    EXPECT_EQ(written, 70u);
}

} // namespace
} // namespace nkfoundation
