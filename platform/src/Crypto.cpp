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
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data, size) != 1 ||
        EVP_DigestFinal_ex(context.get(), value.data(), &length) != 1 || length != value.size()) {
        return std::nullopt;
    }
    return value;
}

bool randomBytes(uint8_t* out, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) {
        return false;
    }
    return RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool equalInConstantTime(const void* left, const void* right, size_t size) {
    return CRYPTO_memcmp(left, right, size) == 0;
}

} // namespace platform
