/*
 * Wraps OpenSSL: an MD5 digest, lowercase hex SHA-256 of a text, random bytes, and a comparison
 * whose time does not depend on where the bytes differ.
 */
#include "platform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace platform {

std::optional<Md5Value> md5(const void* data, size_t size) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!context) {
        return std::nullopt;
    }
    Md5Value value{};
    unsigned int length = 0;
    // A failing step or an unexpected digest length yields nothing, never a partly filled value.
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(context.get(), value.data(), &length) != 1 || length != value.size()) {
        return std::nullopt;
    }
    return value;
}

std::string sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static const char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    // Two hex digits per byte, high nibble first: byte 0x3a becomes "3a", so SHA-256's 32 bytes
    // give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0f];
    }
    return hex;
}

bool randomBytes(uint8_t* out, size_t size) {
    // RAND_bytes takes an int count, so larger sizes are refused instead of being truncated.
    if (size > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool equalInConstantTime(const void* left, const void* right, size_t size) {
    return CRYPTO_memcmp(left, right, size) == 0;
}

} // namespace platform
