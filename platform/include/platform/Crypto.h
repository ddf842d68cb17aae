// MD5 digests and cryptographically strong random bytes, both through OpenSSL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

using Md5Value = std::array<uint8_t, 16>;

// The MD5 digest of `size` bytes at `data`; nothing when the digest cannot be computed.
std::optional<Md5Value> md5(const void* data, size_t size);

// Fills `size` bytes at `out` from the system's cryptographic random source; false (with the
// buffer's contents unspecified) when no random bytes can be had.
bool randomBytes(uint8_t* out, size_t size);

// Compares two byte ranges of equal length in time that does not depend on their contents.
bool equalInConstantTime(const void* left, const void* right, size_t size);

} // namespace platform
