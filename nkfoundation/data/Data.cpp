/*
 * Implements the equality, hashing and description shared by every INKData, plus Data, whose bytes
 * sit directly after its header in one block. CreateData allocates a block of header plus length
 * bytes and copies the bytes past the header. CreateDataInPlace then constructs the header at the
 * start of that block with placement new. Bytes() finds the bytes again by offsetting this by
 * kHeaderBytes, so that layout is what ties the two together.
 */
#include "nkfoundation/data/Data.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Format.h"

#include <cstring>

namespace nkfoundation::data {
namespace {

// Hash reads at most this many leading bytes. Data that differs only after byte 16 hashes alike,
// while equal data still hashes equal.
constexpr int32_t kHashedBytes = 16;
// Data shorter than this is described whole.
constexpr int32_t kShortDescription = 24;

// The hash of the ELF object-file format.
uint32_t ElfHash(const uint8_t* bytes, int32_t length) {
    uint32_t hash = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Each byte shifts in four bits, so bytes 0x01, 0x02 give 0x01 and then 0x12; the top four
        // bits, once set, are folded into bits 4 to 7 and then cleared below, keeping the hash
        // within 28 bits.
        hash = (hash << 4) + bytes[i];
        const uint32_t high = hash & 0xF0000000u;
        if (high != 0) {
            hash ^= high >> 24;
        }
        hash &= ~high;
    }
    return hash;
}

void AppendEightBytes(INKStringAppender& appender, const uint8_t* b) {
    AppendFormat(appender, "%02x%02x%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4], b[5],
                 b[6], b[7]);
}

} // namespace

bool INKData::Equals(const INKType* other) const {
    if (other == this) {
        return true;
    }
    const auto* data = base::CachedCast<const INKData>(other);
    // Data of different lengths is never equal, and memcmp below only runs on equal lengths.
    if (data == nullptr || data->Length() != Length()) {
        return false;
    }
    // Empty data is equal without memcmp, so a possibly null Bytes() of empty data is never passed
    // to it.
    return Length() == 0 ||
           std::memcmp(Bytes(), data->Bytes(), static_cast<std::size_t>(Length())) == 0;
}

uint32_t INKData::Hash() const {
    return ElfHash(Bytes(), Length() < kHashedBytes ? Length() : kHashedBytes);
}

void INKData::Describe(INKStringAppender& appender) const {
    INKType::Describe(appender);
    const int32_t length = Length();
    const uint8_t* bytes = Bytes();
    AppendFormat(appender, " { length = %u, bytes = 0x", static_cast<uint32_t>(length));
    // At 24 or more bytes the text is the first 16, " ... " and the last 8; for length 30 that is
    // bytes 0 to 15 and 22 to 29, and at exactly 24 the tail starts at byte 16, so no byte
    // repeats.
    if (length < kShortDescription) {
        for (int32_t i = 0; i < length; ++i) {
            AppendFormat(appender, "%02x", bytes[i]);
        }
    } else {
        AppendEightBytes(appender, bytes);
        AppendEightBytes(appender, bytes + 8);
        AppendFormat(appender, " ... ");
        AppendEightBytes(appender, bytes + length - 8);
    }
    AppendFormat(appender, "}");
}

INKData* INKData::CopyOwned() const {
    // The bytes never change, so the copy is this object with one more reference for the caller.
    return Retain(const_cast<INKData*>(this));
}

// The bytes begin right after the whole object, including its vtable pointer and length_.
const std::size_t Data::kHeaderBytes = sizeof(Data);

const uint8_t* Data::Bytes() const {
    return reinterpret_cast<const uint8_t*>(this) + kHeaderBytes;
}

Ref<Data> CreateDataInPlace(void* block, int32_t capacity, int32_t length) {
    // Unsigned arithmetic, so the largest capacity does not overflow.
    base::CheckIndex(length, static_cast<int32_t>(static_cast<uint32_t>(capacity) + 1u));
    // Only length is stored; capacity is used just for the bounds check above.
    return Ref<Data>::Adopt(new (block) Data(length));
}

Ref<Data> CreateData(const void* bytes, int32_t length) {
    base::CheckBuffer(length, bytes);
    void* block = base::AllocateObject(Data::kHeaderBytes, static_cast<std::size_t>(length));
    // The copy is skipped for zero length, where bytes may be null.
    if (length > 0) {
        std::memcpy(static_cast<uint8_t*>(block) + Data::kHeaderBytes, bytes,
                    static_cast<std::size_t>(length));
    }
    // Capacity equals length here, so the range check always passes.
    return CreateDataInPlace(block, length, length);
}

} // namespace nkfoundation::data
