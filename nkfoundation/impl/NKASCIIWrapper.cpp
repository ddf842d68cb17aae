/*
 * Treats each byte of 8-bit text as one UTF-16 unit of the same value, and answers the wrapper
 * itself for a copy. Literals add comparison, hashing and encoding by bytes, and fall back to the
 * generic string code for other strings or for encodings that are not ASCII-compatible.
 */
#include "nkfoundation/impl/NKASCIIWrapper.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/StringHash.h"
#include "nkfoundation/util/INKEncoding.h"

#include <cstring>

namespace nkfoundation::impl {

char16_t NKASCIIWrapper::CharAt(int32_t index) const {
    base::CheckIndex(index, length_);
    // Casting through unsigned char keeps bytes 128 to 255 as units 128 to 255 instead of
    // sign-extending them into negative values.
    return static_cast<unsigned char>(text_[index]);
}

void NKASCIIWrapper::GetChars(char16_t* buffer, int32_t start, int32_t count) const {
    base::CheckRange(start, count, length_);
    base::CheckBuffer(count, buffer);
    for (int32_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<unsigned char>(text_[start + i]);
    }
}

NKASCIIWrapper* NKASCIIWrapper::CopyOwned() const {
    return Retain(const_cast<NKASCIIWrapper*>(this));
}

bool NKLiteral::Equals(const INKType* other) const {
    // Two literals compare by length and bytes alone; any other kind of string goes to the generic
    // comparison by units.
    if (const auto* literal = base::CachedCast<const NKLiteral>(other)) {
        return literal == this ||
               (literal->Length() == Length() &&
                std::memcmp(literal->Text(), Text(), static_cast<std::size_t>(Length())) == 0);
    }
    return INKString::Equals(other);
}

uint32_t NKLiteral::Hash() const {
    return data::StringHash(reinterpret_cast<const uint8_t*>(Text()),
                            static_cast<std::size_t>(Length()));
}

int32_t NKLiteral::Encode(int32_t start, int32_t count, const util::INKEncoding* encoding,
                          uint8_t replacement, uint8_t* buffer, std::size_t capacity,
                          std::size_t* bytesOut) const {
    if (encoding == nullptr || !encoding->IsASCIICompatible()) {
        return INKString::Encode(start, count, encoding, replacement, buffer, capacity, bytesOut);
    }
    base::CheckRange(start, count, Length());
    // A null buffer only asks for the size, and an ASCII-compatible encoding takes one byte per
    // character, so the answer is count.
    if (buffer == nullptr) {
        *bytesOut = static_cast<std::size_t>(count);
        return count;
    }
    // A short buffer takes only the first bytes: count 10 with capacity 4 copies 4 bytes and
    // answers 4.
    const std::size_t n =
        capacity < static_cast<std::size_t>(count) ? capacity : static_cast<std::size_t>(count);
    std::memcpy(buffer, Text() + start, n);
    *bytesOut = n;
    return static_cast<int32_t>(n);
}

const char* NKLiteral::CString(const util::INKEncoding* encoding) const {
    if (encoding != nullptr && encoding->IsASCIICompatible()) {
        return Text();
    }
    return INKString::CString(encoding);
}

} // namespace nkfoundation::impl
