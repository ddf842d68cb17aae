/*
 * Tests the UTF-8 and US-ASCII encodings. The decoding table checks how valid, broken, overlong
 * and out-of-range sequences turn into UTF-16 units and U+FFFD replacements, how many bytes each
 * decode consumes, and what IsWellFormedUTF8 answers. An incomplete sequence at the end of the
 * input is left unconsumed. Further tests cover encoding of pairs and lone surrogates, stopping
 * when the output is full, the replacement character of ASCII encoding, and the names and limits
 * the encodings report.
 */
#include "TestSupport.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/INKEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nkfoundation {
namespace {

using util::ASCIIEncoding;
using util::UTF8Encoding;

// consumed counts input bytes taken, which can be fewer than the bytes given when a trailing
// sequence is held back.
struct Decoded {
    std::u16string units;
    std::size_t consumed;
};

Decoded DecodeUTF8(const std::vector<uint8_t>& bytes, std::size_t capacity = 64) {
    std::u16string units(capacity, u'\0');
    std::size_t written = 0;
    const std::size_t consumed =
        UTF8Encoding()->Decode(bytes.data(), bytes.size(), units.data(), capacity, &written);
    units.resize(written);
    // DecodedLength is checked against the units written only when the buffer is large enough (64
    // units); with a smaller buffer the value is compared with itself, so nothing is checked.
    EXPECT_EQ(UTF8Encoding()->DecodedLength(bytes.data(), bytes.size()),
              capacity >= 64 ? written : UTF8Encoding()->DecodedLength(bytes.data(), bytes.size()));
    return {units, consumed};
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::u16string units;
    std::size_t consumed;
    bool wellFormed; // every byte part of a valid sequence, nothing replaced or held back
};

TEST(UTF8Decode, Table) {
    // A sequence that is complete but broken is consumed and replaced, while a trailing sequence
    // that is merely incomplete is left unconsumed for more input (see "incomplete at end" and "F8
    // lead incomplete", which consume 0 bytes).
    const DecodeCase cases[] = {
        {"ascii", {0x41, 0x7F}, u"A\x7F", 2, true},
        {"two bytes", {0xC3, 0xA9}, u"\u00e9", 2, true},
        {"three bytes", {0xE2, 0x82, 0xAC}, u"\u20ac", 3, true},
        {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00", 4, true},
        {"largest", {0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF", 4, true},
        {"surrogate passes", {0xED, 0xA0, 0x80}, u"\xD800", 3, false},
        {"incomplete at end", {0xE2, 0x82}, u"", 0, false},
        {"incomplete after text", {0x41, 0xF0, 0x9F, 0x98}, u"A", 1, false},
        {"overlong slash", {0xC0, 0xAF}, u"\uFFFD\uFFFD", 2, false},
        {"C1 lead", {0xC1, 0x81, 0x41}, u"\uFFFD\uFFFDA", 3, false},
        {"stray continuation", {0x80, 0x41}, u"\uFFFDA", 2, false},
        {"broken keeps next", {0xC3, 0x41}, u"\uFFFDA", 2, false},
        {"broken three", {0xE2, 0x82, 0x41}, u"\uFFFD\uFFFDA", 3, false},
        {"overlong three", {0xE0, 0x80, 0xAF}, u"\uFFFD\uFFFD\uFFFD", 3, false},
        {"overlong four", {0xF0, 0x80, 0x80, 0xAF}, u"\uFFFD\uFFFD\uFFFD\uFFFD", 4, false},
        {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD", 4, false},
        {"out of range second at end", {0xE0, 0x80}, u"\uFFFD\uFFFD", 2, false},
        {"F5 lead whole", {0xF5, 0x80, 0x80, 0x80, 0x41}, u"\uFFFDA", 5, false},
        {"F8 lead whole", {0xF8, 0x88, 0x80, 0x80, 0x80}, u"\uFFFD", 5, false},
        {"FC lead whole", {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, u"\uFFFD", 6, false},
        {"FF lead broken", {0xFF, 0x41}, u"\uFFFDA", 2, false},
        {"F8 lead incomplete", {0xF8, 0x88, 0x80}, u"", 0, false},
    };
    for (const DecodeCase& c : cases) {
        const Decoded decoded = DecodeUTF8(c.bytes);
        EXPECT_EQ(decoded.units, c.units) << c.name;
        EXPECT_EQ(decoded.consumed, c.consumed) << c.name;
        EXPECT_EQ(util::IsWellFormedUTF8(c.bytes.data(), c.bytes.size()), c.wellFormed) << c.name;
    }
}

TEST(UTF8Decode, StopsWhenTheBufferIsFull) {
    // A pair needs two units: with one unit of room left the code point stays unconsumed.
    const Decoded decoded = DecodeUTF8({0x41, 0xF0, 0x9F, 0x98, 0x80}, 2);
    EXPECT_EQ(decoded.units, u"A");
    EXPECT_EQ(decoded.consumed, 1u);
}

struct EncodeCase {
    const char* name;
    std::u16string units;
    std::string bytes;
    std::size_t consumed;
};

TEST(UTF8Encode, Table) {
    const EncodeCase cases[] = {
        {"ascii", u"Az", "Az", 2},
        {"two bytes", u"\u00e9", "\xC3\xA9", 1},
        {"three bytes", u"\u20ac", "\xE2\x82\xAC", 1},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", 2},
        {"lone high surrogate", u"\xD83D", "\xED\xA0\xBD", 1},
        {"lone low surrogate", u"\xDE00x", "\xED\xB8\x80x", 2},
    };
    for (const EncodeCase& c : cases) {
        std::string out(16, '\0');
        std::size_t written = 0;
        // A replacement of 0 means no replacement; the result is the number of units consumed, so
        // a surrogate pair counts 2.
        const std::size_t consumed =
            UTF8Encoding()->Encode(c.units.data(), c.units.size(), 0,
                                   reinterpret_cast<uint8_t*>(out.data()), out.size(), &written);
        out.resize(written);
        EXPECT_EQ(out, c.bytes) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
        EXPECT_EQ(UTF8Encoding()->EncodedLength(c.units.data(), c.units.size(), 0), c.bytes.size())
            << c.name;
    }
}

TEST(UTF8Encode, StopsBeforeACodePointThatDoesNotFit) {
    const std::u16string units = u"a\u20ac";
    uint8_t out[3];
    std::size_t written = 0;
    // The euro sign needs 3 bytes but only 2 remain after 'a', so the encoding stops with 1 unit
    // consumed and 1 byte written.
    EXPECT_EQ(UTF8Encoding()->Encode(units.data(), 2, 0, out, 3, &written), 1u);
    EXPECT_EQ(written, 1u);
}

TEST(ASCIIEncoding, ReplacesOrStops) {
    const std::u16string units = u"a\u00e9b";
    uint8_t out[4] = {};
    std::size_t written = 0;
    // With replacement 0 the encoding stops at the first unit above 127 and answers 1.
    EXPECT_EQ(ASCIIEncoding()->Encode(units.data(), 3, 0, out, 4, &written), 1u);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(ASCIIEncoding()->Encode(units.data(), 3, '?', out, 4, &written), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "a?b");
    // With room for 2 bytes, only "a?" fits, so 2 units are consumed.
    EXPECT_EQ(ASCIIEncoding()->Encode(units.data(), 3, '?', out, 2, &written), 2u);
    const uint8_t bytes[] = {0x41, 0xE9};
    char16_t decoded[2];
    // ASCII decoding passes a byte above 127 through as the same unit value instead of rejecting
    // it.
    EXPECT_EQ(ASCIIEncoding()->Decode(bytes, 2, decoded, 2, &written), 2u);
    EXPECT_EQ(decoded[1], 0xE9);
}

TEST(Encodings, DescribeThemselves) {
    base::AutoReleaseScope scope;
    EXPECT_EQ(testing::Narrow(data::FormatString("%@ %@", ASCIIEncoding(), UTF8Encoding())),
              "US-ASCII UTF-8");
    // The worst case is 3 bytes per UTF-16 unit: 5 × 3 = 15.
    EXPECT_EQ(UTF8Encoding()->MaxEncodedLength(5), 15u);
    EXPECT_EQ(ASCIIEncoding()->MaxChar(), 127u);
    EXPECT_EQ(UTF8Encoding()->MaxChar(), 0x10FFFFu);
    EXPECT_TRUE(UTF8Encoding()->IsUnicode());
    EXPECT_FALSE(ASCIIEncoding()->IsUnicode());
}

} // namespace
} // namespace nkfoundation
