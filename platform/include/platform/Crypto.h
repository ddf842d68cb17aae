// MD5 and SHA-256 digests and cryptographically strong random bytes, all through OpenSSL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using Md5Value = std::array<uint8_t, 16>;

// The MD5 digest of `size` bytes at `data`; nothing when the digest cannot be computed.
std::optional<Md5Value> md5(const void* data, size_t size);

// The SHA-256 digest of `text` as lowercase hex; empty when the digest cannot be computed.
std::string sha256Hex(const std::string& text);

// Fills `size` bytes at `out` from the system's cryptographic random source; false (with the
// buffer's contents unspecified) when no random bytes can be had.
bool randomBytes(uint8_t* out, size_t size);

// Compares two byte ranges of equal length in time that does not depend on their contents.
bool equalInConstantTime(const void* left, const void* right, size_t size);

} // namespace platform
