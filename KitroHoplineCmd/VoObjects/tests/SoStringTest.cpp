/*
 * Checks SoString's storage rules: capacity grows in steps of 128 bytes and keeps room for the
 * terminating zero, a copy sizes itself by length, sources inside the string's own buffer are
 * handled, oversized requests leave the text unchanged, and numbers, comparison, truncation and
 * lower-casing behave as listed.
 */
#include "VoObjects/SoString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using VoObjects::SoString;

TEST(SoString, EmptyStringHasOneStepOfCapacity) {
    const SoString empty;
    EXPECT_EQ(0, empty.length());
    EXPECT_EQ(128, empty.capacity());
    EXPECT_STREQ("", empty.data());
    const SoString fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(0, fromNull.length());
    EXPECT_EQ(128, fromNull.capacity());
    const SoString single('x');
    EXPECT_STREQ("x", single.data());
    EXPECT_EQ(128, single.capacity());
}

TEST(SoString, AssignGrowsAtTheStepBoundaries) {
    struct Case {
        int32_t length;
        int32_t capacity;
    };
    // Capacity is the smallest multiple of 128 above the length: 127 bytes plus the zero fit in
    // 128, 128 need 256, and 256 need 384.
    for (const Case c :
         {Case{0, 128}, Case{127, 128}, Case{128, 256}, Case{255, 256}, Case{256, 384}}) {
        SoString text;
        const std::string bytes(static_cast<size_t>(c.length), 'a');
        text.assign(bytes.c_str());
        EXPECT_EQ(c.length, text.length());
        EXPECT_EQ(c.capacity, text.capacity()) << c.length;
        EXPECT_EQ(bytes, text.data());
    }
}

TEST(SoString, AppendGrowsAndKeepsTheContents) {
    const std::string first(127, 'a');
    SoString text(first.c_str());
    EXPECT_EQ(128, text.capacity());
    text.append("b", 1);
    EXPECT_EQ(256, text.capacity());
    EXPECT_EQ(first + "b", text.data());
    // Appending nothing changes nothing visible.
    text.append(nullptr);
    text.append("", 0);
    EXPECT_EQ(128, text.length());
}

TEST(SoString, CopyCapacityFollowsTheLengthNotTheSource) {
    // 300 characters need a capacity of 384; the copy of the truncated text gets only the 128 its
    // five characters need.
    SoString grown(std::string(300, 'x').c_str());
    grown.truncate(5);
    const SoString copy(grown);
    EXPECT_EQ(128, copy.capacity());
    EXPECT_STREQ("xxxxx", copy.data());
}

TEST(SoString, AppendAndAssignFromTheOwnBuffer) {
    SoString text(std::string(100, 'a').c_str());
    text.append(text.data()); // grows: the source lies in the buffer that is replaced
    EXPECT_EQ(std::string(200, 'a'), text.data());
    text.append(text);
    EXPECT_EQ(std::string(400, 'a'), text.data());

    SoString mixed("0123456789");
    mixed.append(mixed.data() + 2, 3); // no growth
    EXPECT_STREQ("0123456789234", mixed.data());
    mixed.assign(mixed.data() + 3, 4); // overlapping copy
    EXPECT_STREQ("3456", mixed.data());
    const SoString& same = mixed;
    mixed = same; // self-assignment through an alias
    EXPECT_STREQ("3456", mixed.data());
}

TEST(SoString, SizesBeyond32BitsAreRefused) {
    SoString text("abc");
    // A length near the 32-bit limit is refused and the old text kept; the constructor given one
    // yields the empty string.
    text.append("x", std::numeric_limits<int32_t>::max() - 10);
    EXPECT_STREQ("abc", text.data());
    text.assign("x", std::numeric_limits<int32_t>::max() - 10);
    EXPECT_STREQ("abc", text.data());
    const SoString refused("x", std::numeric_limits<int32_t>::max());
    EXPECT_STREQ("", refused.data());
    EXPECT_EQ(128, refused.capacity());
}

TEST(SoString, NumbersAreWrittenAs32BitDecimals) {
    SoString text;
    // Only the low 32 bits of the 64-bit value are written, so 0x100000005 prints as 5.
    text.appendUnsigned64(0x100000005ULL);
    text.append(' ');
    text.appendUnsigned(0xFFFFFFFFu);
    text.append(' ');
    text.appendRounded(12345.0);
    text.append(' ');
    text.appendRounded(2.5e3);
    EXPECT_STREQ("5 4294967295 12345 2500", text.data());
}

TEST(SoString, CompareTruncateAndLowerCase) {
    SoString text("Hello World");
    // A null text compares as the empty one.
    EXPECT_EQ(0, SoString().compare(nullptr));
    EXPECT_GT(text.compare(nullptr), 0);
    EXPECT_LT(text.compare("Hello Worle"), 0);
    EXPECT_EQ(0, text.compare("Hello World"));

    // A negative length, the current length and anything beyond it leave the text untouched.
    for (const int32_t ignored : {-1, 11, 12}) {
        text.truncate(ignored);
        EXPECT_STREQ("Hello World", text.data()) << ignored;
    }
    text.truncate(5);
    EXPECT_STREQ("Hello", text.data());
    EXPECT_STREQ("hello", text.lowerCased().data());
    // Only A to Z are lowered; the multi-byte sequence and the '@' and '[' that border that range
    // stay as they are.
    EXPECT_STREQ("\xC3\x89@[az", SoString("\xC3\x89@[AZ").lowerCased().data());
}
