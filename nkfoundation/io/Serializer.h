// The value wire format: library values (null, integers, booleans, floating numbers, strings,
// byte data, lists, maps, dates) written to and read from a byte stream one at a time, each as
// a big-endian type id followed by its payload, every unit a multiple of 4 bytes long.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/MemoryBudget.h"

#include <cstdint>
#include <utility>

namespace nkfoundation::util {
class UTF8;
}

namespace nkfoundation::io {

// Type ids of the wire format.
enum WireType : uint32_t {
    kWireNull = 0,
    kWireInt32 = 1,
    kWireBool = 2,
    kWireDouble = 3,
    kWireString = 4,
    kWireData = 5,
    kWireList = 6,
    kWireMap = 7,
    kWireInt64 = 8,
    kWireDate = 9,
};

class INKSerializer : public INKType {
public:
    // Writes one value through the writer; nothing is flushed.
    virtual INKSerializer* Write(const INKType* value) = 0;
    // The next value, autoreleased into the calling thread's pool.
    virtual INKType* Read() = 0;
    virtual void Flush() = 0;
};

class Serializer final : public INKSerializer {
public:
    // Lists and maps nested deeper than this are refused on reading, so a hostile stream
    // cannot exhaust the reading thread's stack.
    static constexpr int32_t kMaxNesting = 256;
    // Caps on what one value read from a peer may hold, so a request cannot make the serving
    // thread take gigabytes: the bytes of one string or byte data and the wire bytes of one
    // whole value (a request with all it holds); the elements of the whole value, counted at
    // every depth (a map's pair counts once); and the estimated size of the objects the whole
    // value decodes into, which far exceeds its wire bytes for many small elements. A value
    // over a cap raises NKException "NKNative value too large (%u bytes)" for the wire caps
    // and "NKNative value too large (%u elements)" for the others, before its payload is read
    // and before the elements that would go over are built.
    static constexpr uint32_t kMaxPayloadBytes = 16u << 20;
    static constexpr uint32_t kMaxElements = 1u << 20;
    static constexpr uint32_t kMaxValueBytes = 64u << 20;
    static constexpr uint64_t kMaxDecodedBytes = 64u << 20;

    Serializer(INKChannel* reader, INKChannel* writer);
    ~Serializer() override;

    // A null value raises NKNullPtr; a value of a kind the format does not know raises
    // NKIllegalArgument "NKSerialize unknown Type: %@".
    Serializer* Write(const INKType* value) override;
    INKType* Read() override;
    void Flush() override;

    // Reads one value and hands back an owned reference. Raises NKEndOfFile when the stream
    // ends inside the value, NKException for an unknown type id or a value over a cap,
    // NKIllegalArgument for a negative count.
    Ref<INKType> InternalDeserialize();

    // From now on, every value read charges its wire bytes and what it decodes into to budget,
    // as it is read and before its parts are built; a value the budget cannot cover raises
    // NKException "NKNative value too large (%u bytes)" with the bytes the value would have
    // charged. A value that fails to read gives its charge back at once; the charge of a value
    // read whole is held until TakeCharge hands it over. budget must outlive the serializer.
    void ChargeTo(MemoryBudget* budget) { budget_ = budget; }
    // Charges bytes more to the values read whole and not yet handed over: a copy the reader
    // is about to make of them. Refuses as a value over the budget does.
    void ChargeCopy(uint64_t bytes);
    // The charge of the values read whole since the last call, to be destroyed once they (and
    // their copies) are freed.
    MemoryCharge TakeCharge() { return std::move(heldCharge_); }

private:
    void WriteValue(const INKType* value);
    void WriteString(const data::INKString* string);
    void WriteBytes(const uint8_t* bytes, int32_t length);
    void WriteUInt32(uint32_t value);
    void WriteUInt64(uint64_t value);

    Ref<INKType> ReadValue(int32_t depth);
    uint32_t ReadUInt32();
    uint64_t ReadUInt64();
    int32_t ReadCount(const char* negativeMessage);
    // The byte count of a string or byte data, refused over its cap and claimed with padding.
    int32_t ReadPayloadLength();
    // Counts payload bytes about to be read against the value's cap.
    void Claim(uint64_t bytes);
    // Refuses a count of elements that could not fit in the value's cap at the least size
    // each element takes on the wire.
    void CheckElements(int32_t count, uint32_t leastBytesEach);
    // Refuses a value whose wire bytes would exceed the value's cap.
    void CheckValueRoom(uint64_t moreBytes) const;
    // Counts elements more elements and an object of decodedBytes about to be built against
    // the value's caps on elements and decoded size.
    void ClaimDecoded(uint32_t elements, uint64_t decodedBytes);
    // Charges bytes to the budget, when there is one.
    void Charge(uint64_t bytes);

    INKChannel* reader_;
    INKChannel* writer_;
    util::UTF8* encoding_;
    // Of the value being read so far: its wire bytes, its elements at every depth, and the
    // estimated size of what it decodes into.
    uint64_t valueBytes_ = 0;
    uint64_t valueElements_ = 0;
    uint64_t decodedBytes_ = 0;
    MemoryBudget* budget_ = nullptr;
    // The charge of the value being read, and of the values read whole and not yet handed over.
    MemoryCharge valueCharge_;
    MemoryCharge heldCharge_;
};

// A null reader or writer raises NKNullPtr.
Ref<Serializer> CreateSerializer(INKChannel* reader, INKChannel* writer);

} // namespace nkfoundation::io
