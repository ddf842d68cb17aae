/*
 * Implements the string whose units sit in its own heap block directly after the object. Units()
 * derives their address from this, and AdoptBlock constructs the header in place and writes the
 * zero terminator. The hash is computed on first request and cached in an atomic.
 */
#include "nkfoundation/data/UTF16String.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/StringHash.h"

#include <cstring>

namespace nkfoundation::data {

static_assert(sizeof(UTF16String) % sizeof(char16_t) == 0,
              "the units must start right behind the header");

const std::size_t UTF16String::kHeaderUnits = sizeof(UTF16String) / sizeof(char16_t);

char16_t UTF16Base::CharAt(int32_t index) const {
    base::CheckIndex(index, Length());
    return DirectChars()[index];
}

void UTF16Base::GetChars(char16_t* buffer, int32_t start, int32_t count) const {
    base::CheckRange(start, count, Length());
    base::CheckBuffer(count, buffer);
    if (count > 0) {
        // The byte count is count units of two bytes each.
        std::memcpy(buffer, DirectChars() + start, static_cast<std::size_t>(count) * 2);
    }
}

const char16_t* UTF16String::Units() const {
    return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(this) +
                                             sizeof(UTF16String));
}

uint32_t UTF16String::Hash() const {
    uint32_t hash = hash_.load(std::memory_order_relaxed);
    // Zero marks a hash not yet computed, so a text whose hash is 0 is rehashed on every call.
    if (hash == 0) {
        // Every thread computes the same value, so the cache needs no lock.
        hash = StringHash(Units(), static_cast<std::size_t>(length_));
        hash_.store(hash, std::memory_order_relaxed);
    }
    return hash;
}

UTF16String* UTF16String::CopyOwned() const {
    return Retain(const_cast<UTF16String*>(this));
}

UTF16String* UTF16String::AdoptBlock(void* block, int32_t length) {
    auto* string = new (block) UTF16String(length);
    // The terminator fills the extra unit BlockBytes reserves, at index length.
    const_cast<char16_t*>(string->Units())[length] = 0;
    return string;
}

} // namespace nkfoundation::data
