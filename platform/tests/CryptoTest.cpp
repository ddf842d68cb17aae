/*
 * Checks the digest, random and comparison helpers. MD5 and SHA-256 of the empty text and of "abc"
 * must equal fixed expected values, two random fills must differ, and the constant-time comparison
 * must tell a one-byte difference apart.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crypto, Md5MatchesKnownVectors) {
    const auto empty = platform::md5("", 0);
    // Presence is asserted first because the result is dereferenced in the comparison that
    // follows.
    ASSERT_TRUE(empty);
    const platform::Md5Value emptyExpected{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                           0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(emptyExpected, *empty);
    const auto abc = platform::md5("abc", 3);
    ASSERT_TRUE(abc);
    const platform::Md5Value abcExpected{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(abcExpected, *abc);
}

TEST(Crypto, Sha256HexMatchesKnownVectors) {
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
              platform::sha256Hex(""));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
              platform::sha256Hex("abc"));
}

TEST(Crypto, RandomBytesDiffer) {
    uint8_t first[16] = {};
    uint8_t second[16] = {};
    ASSERT_TRUE(platform::randomBytes(first, sizeof first));
    ASSERT_TRUE(platform::randomBytes(second, sizeof second));
    // Two 16-byte random draws matching is practically impossible, so equality would mean the
    // source returned fixed output.
    EXPECT_NE(0, std::memcmp(first, second, sizeof first));
}

TEST(Crypto, ConstantTimeComparison) {
    EXPECT_TRUE(platform::equalInConstantTime("abcd", "abcd", 4));
    EXPECT_FALSE(platform::equalInConstantTime("abcd", "abce", 4));
}
