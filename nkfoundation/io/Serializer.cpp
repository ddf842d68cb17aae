/*
 * Writes library values to a channel as a big-endian type id followed by a payload padded to 4
 * bytes, and reads them back. Reading resets the per-value counters and opens a fresh
 * MemoryCharge. ReadValue then recurses through the stream, and Claim, CheckElements and
 * ClaimDecoded refuse a value over the wire, element or decoded-size cap before its parts are
 * built. A value read whole moves its charge into heldCharge_, where it stays until TakeCharge. A
 * failed read gives the charge back at once.
 */
#include "nkfoundation/io/Serializer.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Collections.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/DecodedSize.h"
#include "nkfoundation/util/Date.h"
#include "nkfoundation/util/INKEncoding.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace nkfoundation::io {

namespace {

// Strings are encoded and decoded through a working area of this size, or of a multiple of
// it when the text is longer.
constexpr std::size_t kWorkingArea = 512;
// Payloads are read in steps of at most this size, so memory grows only as bytes really arrive
// and a peer cannot make the reader reserve gigabytes with one count.
constexpr std::size_t kPayloadStep = 64 * 1024;
// Maps are sized for at most this many pairs up front; they grow as pairs arrive.
constexpr int32_t kMaxReservedPairs = 64;
// The smallest value on the wire (a null: its type id alone).
constexpr uint32_t kLeastValueBytes = 4;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr std::size_t PaddedLength(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

// Rounds up to a multiple of kWorkingArea: 513 becomes 1024.
constexpr std::size_t RoundUpToWorkingArea(std::size_t length) {
    return (length + kWorkingArea - 1) / kWorkingArea * kWorkingArea;
}

// The last byte gets the lowest 8 bits, so 0x01020304 written in 4 bytes comes out as 01 02 03 04.
void StoreBigEndian(uint8_t* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

uint64_t LoadBigEndian(const uint8_t* in, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// Whether an integer of either signedness fits the 32-bit wire form.
bool FitsInt32(const data::INKNumber* number) {
    // An unsigned value is tested through UInt64Value, so a large unsigned number is never seen as
    // negative through a signed reading.
    if (number->IsUnsigned()) {
        return number->UInt64Value() <= static_cast<uint64_t>(INT32_MAX);
    }
    const int64_t value = number->Int64Value();
    return value >= INT32_MIN && value <= INT32_MAX;
}

// Reads a payload of length bytes and its padding; answers the payload bytes. The whole is
// reserved only once the first step has arrived, and at once, so the heap holds no more than
// the first step and the whole (decoded::Payload).
std::vector<uint8_t> ReadPayload(INKChannel* reader, int32_t length) {
    // Example: for a length of 200000, 65536 bytes are reserved and read first. Then one reserve
    // of the whole 200000 follows, which briefly holds both blocks. The padding bytes are read as
    // well and then cut off by the final resize.
    const std::size_t padded = PaddedLength(static_cast<std::size_t>(length));
    std::vector<uint8_t> bytes;
    try {
        bytes.reserve(std::min(padded, kPayloadStep));
        while (bytes.size() < padded) {
            const std::size_t start = bytes.size();
            const std::size_t step = std::min(padded - start, kPayloadStep);
            if (start > 0) {
                bytes.reserve(padded);
            }
            bytes.resize(start + step);
            ReadFully(reader, bytes.data() + start, static_cast<int32_t>(step));
        }
    } catch (const std::bad_alloc&) {
        base::RaiseOutOfMemory();
    }
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// Reads a payload of length bytes and its padding and answers make(payload bytes): a payload
// that fits the working area is read into one on the stack, a longer one into the heap.
template <class Make>
Ref<INKType> WithPayload(INKChannel* reader, int32_t length, Make make) {
    // When padded fits the 512-byte area, the payload is read into the stack and never touches the
    // heap, which is the case in which ReadPayloadLength adds no heap charge.
    const std::size_t padded = PaddedLength(static_cast<std::size_t>(length));
    if (padded <= kWorkingArea) {
        std::array<uint8_t, kWorkingArea> area;
        ReadFully(reader, area.data(), static_cast<int32_t>(padded));
        return make(area.data());
    }
    const std::vector<uint8_t> bytes = ReadPayload(reader, length);
    return make(bytes.data());
}

// Adds bytes to charge, or refuses the value when its budget cannot cover them.
void ChargeOrRefuse(MemoryCharge& charge, uint64_t bytes) {
    // The message gives the total this charge would reach, capped at UINT32_MAX so that it fits
    // %u.
    if (!charge.TryAdd(bytes)) {
        base::RaiseException(
            "NKNative value too large (%u bytes)",
            static_cast<uint32_t>(std::min<uint64_t>(charge.Bytes() + bytes, UINT32_MAX)));
    }
}

} // namespace

// Reader and writer are retained for the serializer's lifetime, and values are always encoded as
// UTF-8.
Serializer::Serializer(INKChannel* reader, INKChannel* writer)
    : reader_(Retain(reader)), writer_(Retain(writer)), encoding_(Retain(util::UTF8Encoding())) {}

Serializer::~Serializer() {
    Release(encoding_);
    Release(writer_);
    Release(reader_);
}

Serializer* Serializer::Write(const INKType* value) {
    WriteValue(value);
    return this;
}

INKType* Serializer::Read() {
    return AutoRelease(InternalDeserialize());
}

void Serializer::Flush() {
    writer_->Flush();
}

void Serializer::WriteUInt32(uint32_t value) {
    uint8_t bytes[4];
    StoreBigEndian(bytes, value, 4);
    writer_->Write(bytes, 4);
}

void Serializer::WriteUInt64(uint64_t value) {
    uint8_t bytes[8];
    StoreBigEndian(bytes, value, 8);
    writer_->Write(bytes, 8);
}

// The length is written first, then the bytes, then 0 to 3 zero bytes. A length of 5, for example,
// is followed by 3 zeros.
void Serializer::WriteBytes(const uint8_t* bytes, int32_t length) {
    static constexpr uint8_t kZeros[3] = {};
    WriteUInt32(static_cast<uint32_t>(length));
    writer_->Write(bytes, length);
    const auto padding =
        PaddedLength(static_cast<std::size_t>(length)) - static_cast<std::size_t>(length);
    writer_->Write(kZeros, static_cast<int32_t>(padding));
}

void Serializer::WriteString(const data::INKString* string) {
    const int32_t units = string->Length();
    std::array<uint8_t, kWorkingArea> area;
    std::size_t bytes = 0;
    // The first attempt encodes into the stack area. Text is fully encoded there only when every
    // unit was consumed.
    const int32_t consumed =
        string->Encode(0, units, encoding_, '?', area.data(), area.size(), &bytes);
    if (consumed == units) {
        WriteBytes(area.data(), static_cast<int32_t>(bytes));
        return;
    }
    std::size_t needed = 0;
    // A null buffer measures the encoded size without writing. The wire length is a signed 32-bit
    // count, so anything larger is refused.
    string->Encode(0, units, encoding_, '?', nullptr, 0, &needed);
    if (needed > static_cast<std::size_t>(INT32_MAX)) {
        base::RaiseOutOfMemory();
    }
    // The buffer is sized to a whole number of working areas, at least needed bytes, and the text
    // is encoded again into it.
    std::vector<uint8_t> large(RoundUpToWorkingArea(needed));
    string->Encode(0, units, encoding_, '?', large.data(), large.size(), &bytes);
    WriteBytes(large.data(), static_cast<int32_t>(bytes));
}

void Serializer::WriteValue(const INKType* value) {
    base::CheckNotNull(value);
    if (auto* string = base::CachedCast<const data::INKString>(value)) {
        WriteUInt32(kWireString);
        WriteString(string);
    } else if (auto* bytes = base::CachedCast<const data::INKData>(value)) {
        WriteUInt32(kWireData);
        WriteBytes(bytes->Bytes(), bytes->Length());
    } else if (auto* number = base::CachedCast<const data::INKNumber>(value)) {
        if (number->IsFloating()) {
            const double floating = number->DoubleValue();
            uint64_t bits = 0;
            // Both 0.0 and -0.0 compare equal to 0.0, so either is sent as all-zero bits, which
            // the reader turns into the shared zero.
            if (floating != 0.0) {
                std::memcpy(&bits, &floating, sizeof bits);
            }
            WriteUInt32(kWireDouble);
            WriteUInt64(bits);
        } else if (FitsInt32(number)) {
            WriteUInt32(kWireInt32);
            WriteUInt32(static_cast<uint32_t>(number->Int32Value()));
        } else {
            WriteUInt32(kWireInt64);
            WriteUInt64(static_cast<uint64_t>(number->Int64Value()));
        }
    } else if (auto* flag = base::CachedCast<const data::INKBool>(value)) {
        WriteUInt32(kWireBool);
        WriteUInt32(flag->BoolValue() ? 1 : 0);
    } else if (auto* date = base::CachedCast<const util::INKDate>(value)) {
        WriteUInt32(kWireDate);
        WriteUInt64(static_cast<uint64_t>(date->Milliseconds()));
    } else if (auto* list = base::CachedCast<const data::INKList>(value)) {
        const int32_t count = list->Count();
        WriteUInt32(kWireList);
        WriteUInt32(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            WriteValue(list->Get(i));
        }
    } else if (auto* map = base::CachedCast<const data::INKMap>(value)) {
        WriteUInt32(kWireMap);
        WriteUInt32(static_cast<uint32_t>(map->Count()));
        for (data::INKMapIterator* pairs = map->Iterator(); pairs->HasNext();) {
            const data::MapEntry entry = pairs->Next();
            WriteValue(entry.key);
            // A pair with a null value is sent with the nil value in its place, so each pair
            // always writes two values.
            WriteValue(entry.value != nullptr ? entry.value : data::NilValue());
        }
    } else if (base::CachedCast<const data::INKNull>(value) != nullptr) {
        WriteUInt32(kWireNull);
    } else {
        base::RaiseIllegalArgument("NKSerialize unknown Type: %@", value);
    }
}

uint32_t Serializer::ReadUInt32() {
    // Each fixed-size read counts its bytes against the value's wire cap and budget before the
    // bytes are read.
    Claim(4);
    uint8_t bytes[4];
    ReadFully(reader_, bytes, 4);
    return static_cast<uint32_t>(LoadBigEndian(bytes, 4));
}

uint64_t Serializer::ReadUInt64() {
    Claim(8);
    uint8_t bytes[8];
    ReadFully(reader_, bytes, 8);
    return LoadBigEndian(bytes, 8);
}

int32_t Serializer::ReadCount(const char* negativeMessage) {
    const uint32_t count = ReadUInt32();
    // Counts travel as unsigned 32-bit words. Those above INT32_MAX would be negative as int32 and
    // are refused with the caller's message.
    if (count > static_cast<uint32_t>(INT32_MAX)) {
        base::RaiseIllegalArgument(negativeMessage);
    }
    return static_cast<int32_t>(count);
}

void Serializer::CheckValueRoom(uint64_t moreBytes) const {
    // Only tests the cap; Claim is what adds the bytes.
    const uint64_t total = valueBytes_ + moreBytes;
    if (total > kMaxValueBytes) {
        base::RaiseException("NKNative value too large (%u bytes)",
                             static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
    }
}

void Serializer::Claim(uint64_t bytes) {
    CheckValueRoom(bytes);
    Charge(bytes);
    valueBytes_ += bytes;
}

void Serializer::Charge(uint64_t bytes) {
    ChargeOrRefuse(valueCharge_, bytes);
}

void Serializer::ChargeCopy(uint64_t bytes) {
    ChargeOrRefuse(heldCharge_, bytes);
}

void Serializer::CheckElements(int32_t count, uint32_t leastBytesEach) {
    // Example: a list claiming 20 million elements needs at least 80000000 wire bytes, over the 64
    // MiB cap, so it is refused before any element is read.
    CheckValueRoom(static_cast<uint64_t>(count) * leastBytesEach);
}

void Serializer::ClaimDecoded(uint32_t elements, uint64_t decodedBytes) {
    const uint64_t totalElements = valueElements_ + elements;
    if (totalElements > kMaxElements || decodedBytes_ + decodedBytes > kMaxDecodedBytes) {
        base::RaiseException("NKNative value too large (%u elements)",
                             static_cast<uint32_t>(std::min<uint64_t>(totalElements, UINT32_MAX)));
    }
    // The caps are tested before the budget is charged, and the counters advance only after both
    // succeed.
    Charge(decodedBytes);
    valueElements_ = totalElements;
    decodedBytes_ += decodedBytes;
}

int32_t Serializer::ReadPayloadLength() {
    const int32_t length = ReadCount("length < 0");
    // The payload cap is tested before any payload byte is claimed or read.
    if (static_cast<uint32_t>(length) > kMaxPayloadBytes) {
        base::RaiseException("NKNative value too large (%u bytes)", static_cast<uint32_t>(length));
    }
    const std::size_t padded = PaddedLength(static_cast<std::size_t>(length));
    Claim(padded);
    // Example: a padded length of 100000 has a heap estimate of Block(65536) + Block(100000) =
    // 65552 + 100016 = 165568. Since Claim already charged 100000, a further 65568 is charged
    // here.
    if (padded > kWorkingArea) {
        // The heap blocks the payload is read into, beyond its bytes claimed above.
        Charge(decoded::Payload(padded, kPayloadStep) - padded);
    }
    return length;
}

Ref<INKType> Serializer::InternalDeserialize() {
    // The counters and the charge are per value, so each read starts from zero. With no budget,
    // the new charge only counts.
    valueBytes_ = 0;
    valueElements_ = 0;
    decodedBytes_ = 0;
    valueCharge_ = MemoryCharge(budget_);
    Ref<INKType> value;
    try {
        value = ReadValue(0);
    } catch (...) {
        // The parts built so far are freed by now.
        valueCharge_ = MemoryCharge();
        throw;
    }
    // On success the value's charge joins those not yet handed over by TakeCharge.
    heldCharge_.Absorb(std::move(valueCharge_));
    return value;
}

Ref<INKType> Serializer::ReadValue(int32_t depth) {
    const uint32_t type = ReadUInt32();
    switch (type) {
    // Null and booleans answer shared values and charge no decoded size.
    case kWireNull:
        return Ref<INKType>::RetainOf(data::NilValue());
    case kWireInt32:
        // The decoded size is claimed before the integer word is read and the object built.
        ClaimDecoded(0, decoded::kScalar);
        return data::CreateInt(static_cast<int32_t>(ReadUInt32()));
    case kWireBool:
        return Ref<INKType>::RetainOf(data::GetBool(ReadUInt32() != 0));
    case kWireDouble: {
        ClaimDecoded(0, decoded::kScalar);
        const uint64_t bits = ReadUInt64();
        // All-zero bits answer the shared zero. The scalar charged above still stands, which keeps
        // the estimate at or above the real cost.
        if (bits == 0) {
            return Ref<INKType>::RetainOf(data::SharedZero());
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return data::CreateDouble(value);
    }
    case kWireString: {
        const int32_t length = ReadPayloadLength();
        ClaimDecoded(0, decoded::String(static_cast<uint32_t>(length)));
        // The lambda captures length by reference. It is called within WithPayload while length is
        // still in scope.
        return WithPayload(reader_, length, [&](const uint8_t* bytes) {
            return data::CreateStringFromEncoded(bytes, length, encoding_);
        });
    }
    case kWireData: {
        const int32_t length = ReadPayloadLength();
        ClaimDecoded(0, decoded::Data(static_cast<uint32_t>(length)));
        return WithPayload(reader_, length,
                           [&](const uint8_t* bytes) { return data::CreateData(bytes, length); });
    }
    case kWireList: {
        const int32_t count = ReadCount("size < 0");
        // All three checks (least wire size, elements with decoded size, nesting depth) come
        // before the list is made, so a refused list builds nothing.
        CheckElements(count, kLeastValueBytes);
        ClaimDecoded(static_cast<uint32_t>(count), decoded::List(static_cast<uint32_t>(count)));
        if (depth >= kMaxNesting) {
            base::RaiseException("NKNative value nested too deeply");
        }
        Ref<data::MutableList> list = data::CreateMutableList(count);
        for (int32_t i = 0; i < count; ++i) {
            list->Add(ReadValue(depth + 1).get());
        }
        return list;
    }
    case kWireMap: {
        const int32_t count = ReadCount("size < 0");
        CheckElements(count, 2 * kLeastValueBytes);
        // At most 64 pairs are reserved, so a large claimed count does not size the map up front.
        // decoded::Map estimates the growth up to count pairs.
        const int32_t reserved = std::min(count, kMaxReservedPairs);
        ClaimDecoded(static_cast<uint32_t>(count),
                     decoded::Map(reserved, static_cast<uint32_t>(count)));
        if (depth >= kMaxNesting) {
            base::RaiseException("NKNative value nested too deeply");
        }
        Ref<data::MutableMap> map = data::CreateMutableMap(reserved);
        for (int32_t i = 0; i < count; ++i) {
            // Each key is read before its value, the same order the writer sends each pair.
            const Ref<INKType> key = ReadValue(depth + 1);
            const Ref<INKType> value = ReadValue(depth + 1);
            map->Put(key.get(), value.get());
        }
        return map;
    }
    case kWireInt64:
        ClaimDecoded(0, decoded::kScalar);
        return data::CreateInt(static_cast<int64_t>(ReadUInt64()));
    case kWireDate:
        ClaimDecoded(0, decoded::kScalar);
        // The wire carries signed milliseconds, and the date is made from seconds.
        return util::CreateDate(static_cast<double>(static_cast<int64_t>(ReadUInt64())) / 1000.0);
    default:
        // An unrecognised id ends the read before anything more of the stream is consumed.
        base::RaiseException("%s: Unknown type id: %d",
                             "nkfoundation::io::Serializer::InternalDeserialize", type);
    }
}

Ref<Serializer> CreateSerializer(INKChannel* reader, INKChannel* writer) {
    base::CheckNotNull(reader);
    base::CheckNotNull(writer);
    // Adopt takes over the reference the new object starts with.
    return Ref<Serializer>::Adopt(new Serializer(reader, writer));
}

} // namespace nkfoundation::io
