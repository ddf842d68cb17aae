/*
 * Tests data::AppendFormat, the printf-like formatter, by formatting into a UTF-16 builder and
 * comparing the narrowed result. Format returns the output. FormatError returns the
 * NKIllegalArgument message together with whatever was appended before the raise, which shows that
 * text ahead of a bad spec is already written. The cases cover line ends, text, character, numeric
 * and object conversions, rejected specs, argument mismatches, the UTF-8 builder, the
 * string-making entry points, and descriptions bounded by a UTF-8 byte count.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/BoundedDescription.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/MutableString.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/impl/UTF8Builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace nkfoundation {
namespace {

using testing::Narrow;
using testing::PoolTest;

template <class... A>
std::string Format(const char* format, const A&... args) {
    // Each call uses a fresh builder, so the result holds only this call's output.
    impl::UTF16BuilderT<255> builder;
    data::AppendFormat(builder, format, args...);
    return Narrow(builder.TakeString().get());
}

// The message of the NKIllegalArgument that formatting raises, and what was appended first.
template <class... A>
std::pair<std::string, std::string> FormatError(const char* format, const A&... args) {
    impl::UTF16BuilderT<255> builder;
    try {
        data::AppendFormat(builder, format, args...);
    } catch (const base::NKIllegalArgument& error) {
        return {Narrow(error.Message()), Narrow(builder.TakeString().get())};
    }
    // This marker is returned when nothing was thrown, so EXPECT_EQ fails and shows the marker
    // rather than an empty pair.
    return {"<nothing raised>", ""};
}

TEST_F(PoolTest, PlainTextPercentAndLineEnds) {
    // A line feed in the format text is written as CR LF, and an empty format appends nothing.
    EXPECT_EQ(Format("a\nb"), "a\r\nb");
    EXPECT_EQ(Format("100%%"), "100%");
    EXPECT_EQ(Format("%s", "x\ny"), "x\ny"); // line feeds inside arguments stay
    EXPECT_EQ(Format(""), "");
}

TEST_F(PoolTest, TextConversionsWidthAndPrecision) {
    EXPECT_EQ(Format("%5s|", "ab"), "   ab|");
    EXPECT_EQ(Format("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(Format("%.2s", "abcdef"), "ab");
    EXPECT_EQ(Format("%.10s", "abc"), "abc");
    // A precision with no digits counts as zero, so nothing of the argument is written before the
    // bar.
    EXPECT_EQ(Format("%.s|", "abc"), "|");
    // %S takes a UTF-16 argument and pads like %s. In the next case precision 1 keeps only x,
    // which is then padded on the right to width 3.
    EXPECT_EQ(Format("%4S|", u"\u00e9t"), "  \xE9t|");
    EXPECT_EQ(Format("%-3.1S|", u"xyz"), "x  |");
    // A null pointer for either %s or %S is written as (null) rather than raising.
    EXPECT_EQ(Format("%s %S", static_cast<const char*>(nullptr), nullptr), "(null) (null)");
}

TEST_F(PoolTest, CharactersIgnoreWidth) {
    // %c keeps only the low byte of its int, so 0x141 becomes 0x41, an A.
    EXPECT_EQ(Format("%c%c", 'a', 0x141), "aA");
    impl::UTF16BuilderT<255> builder;
    // %C keeps the low 16 bits, so 0x120AC gives U+20AC, and its width of 5 adds no padding.
    data::AppendFormat(builder, "%5C", 0x120AC);
    EXPECT_EQ(std::u16string(builder.Chars()), u"\u20ac");
}

TEST_F(PoolTest, NumbersGoThroughTheCLibrary) {
    // The C flags work as usual: - justifies left, and 0 pads with zeros up to the width.
    EXPECT_EQ(Format("%d|%5d|%-5d|%05d", -12, 42, 42, 42), "-12|   42|42   |00042");
    EXPECT_EQ(Format("%u %x %X %o %i", 4294967295u, 255, 255, 8, 7), "4294967295 ff FF 10 7");
    EXPECT_EQ(Format("%ld %lu", 5, 6u), "5 6"); // "l" means 32 bits
    EXPECT_EQ(Format("%lld %llx", int64_t{-5000000000}, uint64_t{0x123456789}),
              "-5000000000 123456789");
    // h narrows the value to 16 bits: 70000 minus 65536 is 4464.
    EXPECT_EQ(Format("%hd", 70000), "4464");
    EXPECT_EQ(Format("%.3f %e %G", 1.5, 2.0, 0.5), "1.500 2.000000e+00 0.5");
    EXPECT_EQ(Format("%+d % d", 3, 3), "+3  3");
    // A null %p prints (null). With #, a non-null pointer is shown in hex with a 0x prefix.
    EXPECT_EQ(Format("%p", static_cast<void*>(nullptr)), "(null)");
    EXPECT_EQ(Format("%#p", reinterpret_cast<void*>(0x1234)), "0x1234");
    // Outputs longer than 255 characters are cut.
    EXPECT_EQ(Format("%300d", 1).size(), 255u);
}

TEST_F(PoolTest, ObjectConversions) {
    auto text = data::CreateMutableString(0);
    text->AppendFormat("described");
    // %@ writes the object's description, which for the mutable string is its own text.
    EXPECT_EQ(Format("%@", text.get()), "described");
    EXPECT_EQ(Format("%@ %&", static_cast<INKType*>(nullptr), nullptr), "(null) (null)");
    EXPECT_EQ(Format("%&", text.get()), "nkfoundation::data::MutableString");
    // The class name is longer than the width of 10, so no padding shows.
    EXPECT_EQ(Format("%10&|", data::MakeLiteral("x")), "nkfoundation::impl::NKLiteral|");
    // %& also names objects that are not INKType, such as library exceptions, by their class.
    EXPECT_EQ(Format("%&", base::NKIllegalArgument(nullptr)),
              "nkfoundation::base::NKIllegalArgument");
    EXPECT_EQ(Format("%&", std::out_of_range("x")), "std::out_of_range");
    // %n never stores a count. A null pointer prints (null), and a real one keeps its value of 7
    // while nothing is written in its place.
    EXPECT_EQ(Format("%n|", static_cast<int*>(nullptr)), "(null)|");
    int untouched = 7;
    EXPECT_EQ(Format("ab%n|", &untouched), "ab|");
    EXPECT_EQ(untouched, 7);
}

TEST_F(PoolTest, BadConversionsRaise) {
    using Result = std::pair<std::string, std::string>;
    // A * for width or precision raises instead of taking an argument, and the a in front of it
    // has already been appended.
    EXPECT_EQ(FormatError("a%*d", 1, 2), Result("'*' not supported as field width", "a"));
    EXPECT_EQ(FormatError("%.*d", 1, 2), Result("'*' not supported as field precision", ""));
    // An unknown conversion letter, or a lone % at the end, raises Invalid format spec.
    EXPECT_EQ(FormatError("x%k"), Result("Invalid format spec", "x"));
    EXPECT_EQ(FormatError("%"), Result("Invalid format spec", ""));
    // This spec has 15 characters, one more than the next case, and raises instead of using the
    // width.
    EXPECT_EQ(FormatError("%-+ #123456789d", 1), Result("Invalid format spec", ""));
    EXPECT_EQ(Format("%-+ #12345678d", 1).size(), 255u); // exactly 14 characters, output cut
}

TEST_F(PoolTest, MissingOrMistypedArgumentsRaise) {
    // The first %d always succeeds, so 1 and a space are appended before the second spec meets a
    // missing or wrongly typed argument.
    const std::pair<std::string, std::string> invalid("Invalid format spec", "1 ");
    EXPECT_EQ(FormatError("%d %d", 1), invalid);
    // Arguments are checked against each conversion's type. An int for %s, %f, %& or %p raises, as
    // does a 64-bit value for %d or a narrow string for %@ or %S.
    EXPECT_EQ(FormatError("%d %s", 1, 2), invalid);
    EXPECT_EQ(FormatError("%d %d", 1, int64_t{2}), invalid);
    EXPECT_EQ(FormatError("%d %ld", 1, 2L), invalid); // long is 64 bits here
    EXPECT_EQ(FormatError("%d %f", 1, 2), invalid);
    EXPECT_EQ(FormatError("%d %@", 1, "text"), invalid);
    EXPECT_EQ(FormatError("%d %&", 1, 5), invalid);
    EXPECT_EQ(FormatError("%d %p", 1, 5), invalid);
    EXPECT_EQ(FormatError("%d %S", 1, "narrow"), invalid);
}

TEST_F(PoolTest, FormattingIntoStringsAndUTF8) {
    // CreateFormattedString and FormatString build whole strings using the same format rules.
    auto made = data::CreateFormattedString("%s=%d", "n", 3);
    EXPECT_EQ(Narrow(made.get()), "n=3");
    EXPECT_EQ(Narrow(data::FormatString("%S", u"w")), "w");
    impl::UTF8BuilderT<1023> utf8;
    // The UTF-8 builder encodes é as C3 A9, whether it comes from a UTF-16 %S argument or from a
    // %c code of 0xE9. It still turns the line feed into CR LF.
    data::AppendFormat(utf8, "%@|%S|%c\n", data::MakeLiteral("lit"), u"\u00e9", 0xE9);
    EXPECT_EQ(std::string(utf8.Bytes()), "lit|\xC3\xA9|\xC3\xA9\r\n");
    // A null format raises NKNullPtr rather than Invalid format spec.
    EXPECT_THROW(data::AppendFormat(utf8, nullptr), base::NKNullPtr);
}

TEST_F(PoolTest, BoundedDescriptionsStopAtTheirUTF8Size) {
    const std::u16string twoByte(600, u'\u00E9'); // 1200 bytes of UTF-8
    std::u16string pairs;                         // 4 bytes each
    for (int i = 0; i < 10; ++i) {
        pairs += u"\U0001F600";
    }
    // Each case gives an object, a limit in UTF-8 bytes and the expected UTF-16 result. A result
    // that exceeds the limit is cut and gets three dots.
    const struct {
        const char* what;
        const INKType* value;
        int32_t maxBytes;
        std::u16string expected;
    } cases[] = {
        {"fits", data::MakeLiteral("abc"), 3, u"abc"},
        {"null", nullptr, 16, u"(null)"},
        {"cut ASCII", data::MakeLiteral("abcdef"), 4, u"abcd..."},
        {"two-byte characters", data::MakeStringFromWide(twoByte.c_str()), 1024,
         twoByte.substr(0, 512) + u"..."},
        {"pairs stay whole", data::MakeStringFromWide(pairs.c_str()), 10,
         pairs.substr(0, 4) + u"..."},
    };
    // Working through the cases: abc fills its 3 bytes exactly, so it gets no dots, and abcdef at
    // 4 keeps abcd. A limit of 1024 bytes holds 512 two-byte characters. A limit of 10 bytes holds
    // two 4-byte pairs, which is 4 units, because a third pair would need 12.
    for (const auto& c : cases) {
        const data::UTF16String* text = data::MakeBoundedDescription(c.value, c.maxBytes);
        EXPECT_EQ(std::u16string(text->UTF16Chars(), static_cast<std::size_t>(text->Length())),
                  c.expected)
            << c.what;
    }
    // A long list is described only as far as the limit.
    std::vector<INKType*> items(1 << 16, data::MakeLiteral("item"));
    // All 65536 entries point at the same immortal literal. The expected 103 is the 100-byte limit
    // plus the three dots.
    const data::UTF16String* list = data::MakeBoundedDescription(
        data::MakeList(static_cast<int32_t>(items.size()), items.data()), 100);
    EXPECT_EQ(list->Length(), 103);
}

} // namespace
} // namespace nkfoundation
