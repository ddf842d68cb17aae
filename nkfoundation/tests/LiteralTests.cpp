/*
 * Checks NKLiteral, the interned string made from static 8-bit text. Equal texts give one shared
 * literal, and a literal compares and hashes like a UTF-16 string with the same text. A literal
 * hands out its own bytes for UTF-8 and ASCII, and NKLiteralCache ends the process when a new
 * distinct text arrives while it already holds kMaxEntries.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/NKLiteralCache.h"
#include "nkfoundation/util/INKEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace nkfoundation {
namespace {

using impl::NKLiteralCache;
using testing::PoolTest;

TEST_F(PoolTest, InterningTheSameTextAnswersTheSameLiteral) {
    static const char kCopy[] = "interned";
    impl::NKLiteral* first = data::MakeLiteral("interned");
    // kCopy holds the same text in other storage and still yields the first literal. A longer text
    // or a prefix yields a different one.
    EXPECT_EQ(data::MakeLiteral(kCopy), first);
    EXPECT_NE(data::MakeLiteral("interned2"), first);
    EXPECT_NE(data::MakeLiteral("intern"), first);
    EXPECT_EQ(first->Length(), 8);
    EXPECT_EQ(first->CharAt(0), u'i');
}

TEST_F(PoolTest, LiteralAndUTF16StringWithTheSameTextAreEqualBothWaysAndHashAlike) {
    impl::NKLiteral* literal = data::MakeLiteral("same text");
    auto string = data::CreateString(u"same text", 9);
    EXPECT_TRUE(literal->Equals(string.get()));
    EXPECT_TRUE(string->Equals(literal));
    EXPECT_EQ(literal->Hash(), string->Hash());
    auto other = data::CreateString(u"same texT", 9);
    EXPECT_FALSE(literal->Equals(other.get()));
    EXPECT_FALSE(literal->Equals(data::MakeLiteral("same texT")));
    // An object that is not a string is never equal to a literal.
    EXPECT_FALSE(literal->Equals(base::MallocAllocator()));
}

TEST_F(PoolTest, LiteralsConvertWithoutCopying) {
    impl::NKLiteral* literal = data::MakeLiteral("plain");
    // UTF8String and an ASCII CString return the stored text pointer itself. DirectChars is null,
    // so the UTF-16 units come through UTF16Chars instead.
    EXPECT_EQ(literal->UTF8String(), literal->Text());
    EXPECT_EQ(literal->CString(util::ASCIIEncoding()), literal->Text());
    EXPECT_EQ(std::u16string(literal->UTF16Chars()), u"plain");
    EXPECT_EQ(literal->DirectChars(), nullptr);
}

// Texts for filling the cache, in static storage as literals must be.
char g_aFillTexts[NKLiteralCache::kMaxEntries + 1][32];

TEST(LiteralCacheDeathTest, The769thDistinctLiteralEndsTheProcess) {
    NKLiteralCache& cache = NKLiteralCache::Instance();
    // EXPECT_DEATH runs the block in a child process, so filling the cache there leaves this
    // process's cache untouched.
    EXPECT_DEATH(
        {
            std::size_t next = 0;
            while (cache.Count() < NKLiteralCache::kMaxEntries) {
                // Literals interned before the test already count, so fewer than kMaxEntries rows
                // are written, and the row after the loop stays within the kMaxEntries + 1 rows.
                std::snprintf(g_aFillTexts[next], sizeof g_aFillTexts[next], "fill-%zu", next);
                cache.Add(g_aFillTexts[next], std::strlen(g_aFillTexts[next]));
                ++next;
            }
            // Known texts still answer their literals when the cache is full.
            if (cache.Add("taskname", 8) != data::MakeLiteral("taskname")) {
                // Aborting without the expected message makes the death test fail, and so does
                // printing survived and returning normally.
                std::abort();
            }
            std::snprintf(g_aFillTexts[next], sizeof g_aFillTexts[next], "fill-%zu", next);
            cache.Add(g_aFillTexts[next], std::strlen(g_aFillTexts[next]));
            std::fprintf(stderr, "survived\n");
        },
        "Fatal error in nkfoundation::impl::NKLiteralCache::Add\r\n - Literal Cache overrun!");
}

} // namespace
} // namespace nkfoundation
