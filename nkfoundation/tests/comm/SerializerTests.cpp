/*
 * Pins the serializer's wire format and limits, and tests the buffered reader and writer it runs
 * over. Encode and Decode put a buffered reader and writer on one MemoryChannel and a serializer
 * over both. Decode's maxRead splits the input to exercise partial reads. Each value starts with a
 * four-byte big-endian type id, which most types follow with a 32-bit count or value. RunChannel
 * serves multi-megabyte runs of zeros without storing them, so the cap tests can reach their
 * limits. MessageOf turns a raised INKException into its text for comparison.
 */
#include "MemoryChannel.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/tests/TestSupport.h"
#include "nkfoundation/util/Date.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace nkfoundation::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes one value through a serializer and answers the bytes that reached the channel.
Bytes Encode(const INKType* value) {
    // The writer buffers 64 bytes, so the Flush is what moves a short value into channel->output.
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    auto reader = io::CreateBufferedReader(channel.get(), 64);
    auto writer = io::CreateBufferedWriter(channel.get(), 64);
    auto serializer = io::CreateSerializer(reader.get(), writer.get());
    serializer->Write(value)->Flush();
    return channel->output;
}

// Reads one value from bytes, delivered by the channel in pieces of at most maxRead bytes.
INKType* Decode(Bytes bytes, int32_t maxRead = INT32_MAX) {
    // With 16-byte buffers and a small maxRead, any value longer than a piece is put together from
    // several channel reads.
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel(std::move(bytes), maxRead));
    auto reader = io::CreateBufferedReader(channel.get(), 16);
    auto writer = io::CreateBufferedWriter(channel.get(), 16);
    return io::CreateSerializer(reader.get(), writer.get())->Read();
}

std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const base::INKException& exception) {
        // A message may be null; the "<null>" and "<no exception>" markers keep both cases apart
        // from real message text.
        return exception.Message() != nullptr ? Narrow(exception.Message()) : "<null>";
    }
    return "<no exception>";
}

class SerializerTest : public PoolTest {};

TEST_F(SerializerTest, ValuesTravelInTheirPinnedEncodings) {
    struct Case {
        const char* what;
        INKType* value;
        Bytes bytes;
    };
    const uint8_t five[] = {1, 2, 3, 4, 5};
    // Type ids here are 0 null, 1 int, 2 bool, 3 double, 4 string, 5 data, 8 a 64-bit integer and
    // 9 a date. The int word for 300 is 0x0000012C. 2147483648, one past int32, and the Uint take
    // type 8 with eight bytes, so it becomes 00 00 00 00 80 00 00 00. MakeDouble(-0.0) comes out
    // as int 0, while a Double object keeps type 3 with eight zero bytes, so the sign is not
    // carried.
    const Case cases[] = {
        {"null", data::NilValue(), {0, 0, 0, 0}},
        {"300", data::MakeInt(300), {0, 0, 0, 1, 0, 0, 1, 0x2C}},
        {"-1", data::MakeInt(-1), {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"int32 max",
         AutoRelease(data::CreateInt(int64_t{2147483647})),
         {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"int32 max + 1",
         AutoRelease(data::CreateInt(int64_t{2147483648})),
         {0, 0, 0, 8, 0, 0, 0, 0, 0x80, 0, 0, 0}},
        {"unsigned 3000000000",
         AutoRelease(Ref<data::Uint>::Adopt(new data::Uint(3000000000u))),
         {0, 0, 0, 8, 0, 0, 0, 0, 0xB2, 0xD0, 0x5E, 0x00}},
        {"true", data::True(), {0, 0, 0, 2, 0, 0, 0, 1}},
        {"false", data::False(), {0, 0, 0, 2, 0, 0, 0, 0}},
        {"1.5", data::MakeDouble(1.5), {0, 0, 0, 3, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"-0.0 as made", data::MakeDouble(-0.0), {0, 0, 0, 1, 0, 0, 0, 0}},
        {"-0.0 as a Double",
         AutoRelease(Ref<data::Double>::Adopt(new data::Double(-0.0))),
         {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty string", data::MakeLiteral(""), {0, 0, 0, 4, 0, 0, 0, 0}},
        {"abc", data::MakeLiteral("abc"), {0, 0, 0, 4, 0, 0, 0, 3, 'a', 'b', 'c', 0}},
        {"hello",
         data::MakeLiteral("hello"),
         {0, 0, 0, 4, 0, 0, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}},
        {"five bytes",
         AutoRelease(data::CreateData(five, 5)),
         {0, 0, 0, 5, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}},
        {"date 0.0125 s",
         AutoRelease(util::CreateDate(0.0125)),
         {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 13}},
        {"date -0.0125 s",
         AutoRelease(util::CreateDate(-0.0125)),
         {0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3}},
    };
    // Strings carry a byte count, then UTF-8 padded with zeros to a multiple of four: "abc" gets
    // one pad byte, "hello" three and the empty string none. Data pads the same way. A date
    // carries whole milliseconds as a signed 64-bit value: 12.5 ms is written as 13 and -12.5 ms
    // as -13 (FF..F3), so halves round away from zero.
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.value), c.bytes) << c.what;
    }
}

TEST_F(SerializerTest, ReplyListOfStatusAndEmptyMap) {
    INKType* items[] = {data::MakeInt(0), data::MakeMutableMap(0)};
    // The list header (type 6, count 2) is followed by its items in order: int 0 as 00 00 00 01 00
    // 00 00 00, then the empty map as type 7 with count 0.
    EXPECT_EQ(Encode(data::MakeList(2, items)),
              (Bytes{0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));
}

TEST_F(SerializerTest, NonAsciiTextTravelsAsUtf8) {
    const char16_t text[] = u"\u00e9\u20ac";
    // The length counts UTF-8 bytes, not UTF-16 units: é is C3 A9 and € is E2 82 AC, five bytes in
    // all, padded with three zeros.
    EXPECT_EQ(Encode(data::MakeString(text, 2)),
              (Bytes{0, 0, 0, 4, 0, 0, 0, 5, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0, 0, 0}));
}

TEST_F(SerializerTest, LongStringsLeaveTheWorkingArea) {
    std::u16string text(3000, u'\u00e9');
    INKType* value = data::MakeString(text.data(), static_cast<int32_t>(text.size()));
    const Bytes bytes = Encode(value);
    // Each é is two UTF-8 bytes, so 3000 of them make 6000, a multiple of four that needs no
    // padding, plus the 8-byte header. maxRead 7 makes the reader gather that payload from many
    // short channel reads.
    ASSERT_EQ(bytes.size(), 8u + 6000u);
    EXPECT_TRUE(Decode(bytes, 7)->Equals(value));
}

TEST_F(SerializerTest, ValuesReadBackEqual) {
    INKType* inner[] = {data::MakeLiteral("x"), data::NilValue(), data::MakeDouble(-2.25)};
    INKType* map =
        data::MakeMapOf(data::MakeLiteral("name"), data::MakeLiteral("value"), data::MakeInt(7),
                        data::MakeList(3, inner), data::MakeLiteral("big"),
                        AutoRelease(data::CreateInt(int64_t{-5000000000})));
    INKType* values[] = {map, data::MakeStringFromWide(u"\u00e9\U0001F600"), data::True(),
                         AutoRelease(util::CreateDate(1.5e9))};
    for (INKType* value : values) {
        // Read sizes of 1 and 3 split the four-byte words across channel reads, so decoding must
        // not depend on how the input is cut up.
        for (int32_t maxRead : {1, 3, INT32_MAX}) {
            EXPECT_TRUE(Decode(Encode(value), maxRead)->Equals(value)) << maxRead;
        }
    }
}

TEST_F(SerializerTest, NumbersReadBackAsInt) {
    auto* unsignedValue = AutoRelease(Ref<data::Uint>::Adopt(new data::Uint(3000000000u)));
    INKType* read = Decode(Encode(unsignedValue));
    // Type 8 carries no signedness, so a Uint written there reads back as an Int with the same
    // value.
    auto* number = dynamic_cast<data::Int*>(read);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->Int64Value(), 3000000000);
    // A double that is a whole number decodes to the shared integer zero, and small integers come
    // from a cache, so both are compared by pointer.
    EXPECT_EQ(Decode({0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}), data::SharedZero());
    EXPECT_EQ(Decode({0, 0, 0, 1, 0, 0, 0, 5}), data::MakeInt(5)) << "small integers are cached";
}

TEST_F(SerializerTest, ReadingIsLenientWhereTheFormatAllows) {
    // Any nonzero bool word reads as true, not only 1.
    EXPECT_EQ(Decode({0, 0, 0, 2, 0, 0, 0, 5}), data::True());
    EXPECT_EQ(Decode({0, 0, 0, 0}), data::NilValue());
    INKType* text = Decode({0, 0, 0, 4, 0, 0, 0, 1, 'z', 9, 9, 9});
    EXPECT_EQ(Narrow(dynamic_cast<data::INKString*>(text)), "z") << "padding bytes are ignored";
    // A later equal key replaces the earlier pair.
    auto* map =
        dynamic_cast<data::INKMap*>(Decode({0, 0, 0, 7, 0, 0, 0, 2, //
                                            0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2,
                                            0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3}));
    ASSERT_NE(map, nullptr);
    // Both pairs have key int 1, with values 2 and then 3, so a single pair is left and it holds
    // 3.
    EXPECT_EQ(map->Count(), 1);
    EXPECT_TRUE(map->Get(data::MakeInt(1))->Equals(data::MakeInt(3)));
}

TEST_F(SerializerTest, MalformedStreamsRaise) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    Bytes deep;
    // This builds kMaxNesting + 1 lists of count 1, each inside the last, with no innermost item:
    // reading past the depth check would give "<End Of File>" instead of the nesting error.
    for (int i = 0; i <= io::Serializer::kMaxNesting; ++i) {
        deep.insert(deep.end(), {0, 0, 0, 6, 0, 0, 0, 1});
    }
    // Counts and lengths are read as signed 32-bit values, so words from 0x80000000 up, such as
    // 0xFFFFFFFF, are negative. Input cut short at any point comes out as "<End Of File>".
    const Case cases[] = {
        {"type 10",
         {0, 0, 0, 0x0A},
         "nkfoundation::io::Serializer::InternalDeserialize: Unknown type id: 10"},
        {"negative list count", {0, 0, 0, 6, 0x80, 0, 0, 0}, "size < 0"},
        {"negative map count", {0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}, "size < 0"},
        {"negative string length", {0, 0, 0, 4, 0x80, 0, 0, 1}, "length < 0"},
        {"negative data length", {0, 0, 0, 5, 0x80, 0, 0, 0}, "length < 0"},
        {"truncated id", {0, 0}, "<End Of File>"},
        {"truncated payload", {0, 0, 0, 8, 0, 0, 0, 0}, "<End Of File>"},
        {"string short of its length", {0, 0, 0, 4, 0, 0, 0, 9, 'a'}, "<End Of File>"},
        {"list short of its items", {0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0, 0}, "<End Of File>"},
        {"nesting too deep", deep, "NKNative value nested too deeply"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageOf([&] { Decode(c.bytes); }), c.message) << c.what;
    }
}

// The wire bytes of a value: a type id and a 32-bit count, then a tail.
Bytes Header(uint8_t type, uint32_t count, const Bytes& tail = {}) {
    // The type id fits one byte, so its first three bytes are zero; the count follows most
    // significant byte first, so 0x01020304 becomes 01 02 03 04.
    Bytes bytes{0, 0, 0, type};
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(count >> (24 - 8 * i)));
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Serves given bytes and long runs of zero bytes, without holding the runs in memory.
class RunChannel final : public io::INKChannel {
public:
    RunChannel& Add(Bytes bytes) {
        parts_.push_back({std::move(bytes), 0});
        return *this;
    }
    RunChannel& Zeros(std::size_t count) {
        parts_.push_back({{}, count});
        return *this;
    }

    int32_t Read(void* buffer, int32_t count) override {
        // Parts already used up, and empty ones, are skipped, so a read answers 0 only after the
        // last part.
        while (part_ < parts_.size() && offset_ == Size(parts_[part_])) {
            ++part_;
            offset_ = 0;
        }
        if (part_ == parts_.size()) {
            return 0;
        }
        const Part& part = parts_[part_];
        // A read stops at the end of the current part, so it may answer fewer bytes than asked.
        const std::size_t n = std::min(static_cast<std::size_t>(count), Size(part) - offset_);
        // A part without bytes is a run of zeros; memset produces them, so megabytes never have to
        // be held.
        if (part.bytes.empty()) {
            std::memset(buffer, 0, n);
        } else {
            std::memcpy(buffer, part.bytes.data() + offset_, n);
        }
        offset_ += n;
        return static_cast<int32_t>(n);
    }
    // Writes are dropped; only the serializer's reading side is used.
    int32_t Write(const void*, int32_t count) override { return count; }
    void Flush() override {}
    void Close() override {}
    intptr_t Handle() const override { return -1; }

private:
    struct Part {
        // Add sets only bytes and Zeros sets only zeros, so Size can add the two for either kind.
        Bytes bytes;
        std::size_t zeros;
    };
    static std::size_t Size(const Part& part) { return part.bytes.size() + part.zeros; }

    std::vector<Part> parts_;
    std::size_t part_ = 0;
    std::size_t offset_ = 0;
};

Ref<io::Serializer> ReadingFrom(io::INKChannel* channel) {
    auto reader = io::CreateBufferedReader(channel, 64);
    auto writer = io::CreateBufferedWriter(channel, 64);
    return io::CreateSerializer(reader.get(), writer.get());
}

// n byte data of 16 MiB each, inside a list of count items when count is not 0.
Ref<RunChannel> FullData(int n, uint32_t listCount = 0) {
    auto channel = Ref<RunChannel>::Adopt(new RunChannel());
    // With a listCount of 0 there is no enclosing list, and the data are separate top-level
    // values.
    if (listCount != 0) {
        channel->Add(Header(6, listCount));
    }
    for (int i = 0; i < n; ++i) {
        // Each data is a type-5 header announcing kMaxPayloadBytes, followed by that many zero
        // bytes served as a run.
        channel->Add(Header(5, io::Serializer::kMaxPayloadBytes))
            .Zeros(io::Serializer::kMaxPayloadBytes);
    }
    return channel;
}

TEST_F(SerializerTest, ValuesOverACapAreRefusedBeforeTheirPayloadArrives) {
    // The caps appear in the messages below: kMaxPayloadBytes + 1 is 16777217, and kMaxElements +
    // 1 is 1048577.
    const uint32_t bytesCap = io::Serializer::kMaxPayloadBytes;
    const uint32_t elementsCap = io::Serializer::kMaxElements;
    // A list of four byte data at their cap: the fourth would take the whole value over
    // 64 MiB, and is refused before its payload is read.
    Ref<RunChannel> overValueCap = FullData(3, 4);
    // 67108904 is four payloads of 16777216 plus 40, the eight-byte headers of the list and its
    // four data. So the fourth payload counts as soon as it is announced, and the stream ends
    // right after its header.
    overValueCap->Add(Header(5, bytesCap));
    EXPECT_EQ(MessageOf([&] { ReadingFrom(overValueCap.get())->Read(); }),
              "NKNative value too large (67108904 bytes)");

    // A header announcing too much is refused at once, inside a list as well: 0x7FFFFFFF and
    // 0x40000000 are reported as 2147483647 and 1073741824 bytes, though the streams hold at most
    // one payload byte.
    const struct {
        const char* what;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"string of 2 GiB", Header(4, 0x7FFFFFFF, {'a'}),
         "NKNative value too large (2147483647 bytes)"},
        {"string one byte over", Header(4, bytesCap + 1),
         "NKNative value too large (16777217 bytes)"},
        {"data one byte over", Header(5, bytesCap + 1),
         "NKNative value too large (16777217 bytes)"},
        {"list one element over", Header(6, elementsCap + 1),
         "NKNative value too large (1048577 elements)"},
        {"map one pair over", Header(7, elementsCap + 1),
         "NKNative value too large (1048577 elements)"},
        {"nested string over", Header(6, 1, Header(4, 0x40000000)),
         "NKNative value too large (1073741824 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { Decode(c.bytes); }), c.message) << c.what;
    }
}

// Each stream ends where the refusal must come: reading on would end in "<End Of File>".
TEST_F(SerializerTest, WhatAValueDecodesIntoIsBoundedAcrossAllItsLevels) {
    // Elements count at every depth: two lists of 600,000 nulls are refused at the second
    // list's count, though each list alone is well under the cap.
    auto nested = Ref<RunChannel>::Adopt(new RunChannel());
    // The 1200002 in the message is 2 + 600000 + 600000, the outer count plus both inner counts;
    // the first list's nulls are four zero bytes each.
    nested->Add(Header(6, 2)).Add(Header(6, 600000)).Zeros(4 * 600000).Add(Header(6, 600000));
    EXPECT_EQ(MessageOf([&] { ReadingFrom(nested.get())->Read(); }),
              "NKNative value too large (1200002 elements)");

    // Many small elements decode into far more than their wire bytes: a list of 1,000,000
    // empty maps (8 MB on the wire) would hold over 100 MB, and is refused part way.
    Bytes emptyMaps = Header(6, 1000000);
    for (int i = 0; i < 1000000; ++i) {
        // Each empty map is only eight bytes on the wire, type 7 and count 0.
        const Bytes map = Header(7, 0);
        emptyMaps.insert(emptyMaps.end(), map.begin(), map.end());
    }
    EXPECT_EQ(MessageOf([&] { Decode(emptyMaps); }), "NKNative value too large (1000000 elements)");

    // Text decodes into two bytes a character: a third string of 12 MiB would take the value
    // over its decoded size, and is refused before its payload is read.
    constexpr uint32_t kTextBytes = 12u << 20;
    auto texts = Ref<RunChannel>::Adopt(new RunChannel());
    // Only the third string's header follows the two full strings, so the refusal must come before
    // its payload is needed.
    texts->Add(Header(6, 3));
    for (int i = 0; i < 2; ++i) {
        texts->Add(Header(4, kTextBytes)).Zeros(kTextBytes);
    }
    texts->Add(Header(4, kTextBytes));
    EXPECT_EQ(MessageOf([&] { ReadingFrom(texts.get())->Read(); }),
              "NKNative value too large (3 elements)");
}

TEST_F(SerializerTest, ValuesAtTheirCapsAreRead) {
    auto nulls = Ref<RunChannel>::Adopt(new RunChannel());
    // Four zero bytes are one null, so this is exactly kMaxElements nulls, the most a list may
    // hold.
    nulls->Add(Header(6, io::Serializer::kMaxElements)).Zeros(4 * io::Serializer::kMaxElements);
    auto* list = dynamic_cast<data::INKList*>(ReadingFrom(nulls.get())->Read());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(list->Count()), io::Serializer::kMaxElements);

    // Three full data in one list stay under the value's cap; each value read starts afresh,
    // so five full data one after another are all read.
    auto* three = dynamic_cast<data::INKList*>(ReadingFrom(FullData(3, 3).get())->Read());
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->Count(), 3);
    Ref<RunChannel> five = FullData(5);
    Ref<io::Serializer> serializer = ReadingFrom(five.get());
    for (int i = 0; i < 5; ++i) {
        // InternalDeserialize runs five times on one serializer; the 80 MiB in total pass because
        // only each value's own size is checked against the cap.
        const Ref<INKType> value = serializer->InternalDeserialize();
        auto* bytes = dynamic_cast<data::INKData*>(value.get());
        ASSERT_NE(bytes, nullptr) << i;
        EXPECT_EQ(static_cast<uint32_t>(bytes->Length()), io::Serializer::kMaxPayloadBytes);
    }
}

TEST_F(SerializerTest, WritingRefusesWhatTheFormatCannotCarry) {
    // A null value raises NKNullPtr, and a type that has no wire id raises NKIllegalArgument.
    EXPECT_THROW(Encode(nullptr), base::NKNullPtr);
    std::vector<int> destroyed;
    auto other = Ref<Tracked>::Adopt(new Tracked(1, &destroyed));
    EXPECT_THROW(Encode(other.get()), base::NKIllegalArgument);
}

// --- buffered streams ----------------------------------------------------------------------

class BufferedStreamTest : public PoolTest {};

TEST_F(BufferedStreamTest, SmallWritesLeaveInOneChannelWriteAtFlush) {
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    auto writer = io::CreateBufferedWriter(channel.get(), 8);
    // With a capacity of 8, "abc" and "def" wait together in the buffer as 6 bytes.
    writer->Write("abc", 3);
    writer->Write("def", 3);
    EXPECT_TRUE(channel->writeSizes.empty());
    writer->Write("ghi", 3); // does not fit: the waiting six bytes leave first
    EXPECT_EQ(channel->writeSizes, (std::vector<int32_t>{6}));
    writer->Write("0123456789", 10); // at least the capacity: bypasses the buffer
    // The write that bypasses the buffer first sends the three waiting bytes, so the channel keeps
    // the order: sizes 6, 3, 10.
    EXPECT_EQ(channel->writeSizes, (std::vector<int32_t>{6, 3, 10}));
    writer->Flush();
    // Flush reaches the channel once, even though the buffer was already empty.
    EXPECT_EQ(channel->flushes, 1);
    EXPECT_EQ(std::string(channel->output.begin(), channel->output.end()), "abcdefghi0123456789");
}

TEST_F(BufferedStreamTest, CloseFlushesThenRefusesWrites) {
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    auto writer = io::CreateBufferedWriter(channel.get(), 32);
    writer->Write("0123456789", 10);
    writer->Close();
    EXPECT_EQ(channel->output.size(), 10u);
    EXPECT_TRUE(channel->closed);
    // After Close, the writer raises "Channel Closed" instead of writing to the closed channel.
    EXPECT_EQ(MessageOf([&] { writer->Write("x", 1); }), "Channel Closed");
    writer->Close(); // harmless
}

TEST_F(BufferedStreamTest, DestroyingAWriterDropsWaitingBytes) {
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    // The writer is a temporary, destroyed at the end of this statement without Flush or Close, so
    // its seven bytes never reach the channel.
    io::CreateBufferedWriter(channel.get(), 32)->Write("waiting", 7);
    EXPECT_TRUE(channel->output.empty());
}

TEST_F(BufferedStreamTest, ReaderFillsItsBufferAndBypassesItForLargeReads) {
    Bytes input(100);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = static_cast<uint8_t>(i);
    }
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel(input));
    auto reader = io::CreateBufferedReader(channel.get(), 16);
    uint8_t out[100] = {};
    // With a capacity of 16, the first small read fills the buffer with a single channel read of
    // 16.
    EXPECT_EQ(reader->Read(out, 4), 4);
    EXPECT_EQ(reader->Read(out + 4, 4), 4);
    EXPECT_EQ(channel->readSizes, (std::vector<int32_t>{16})) << "one fill serves both reads";
    // 8 of the 40 bytes are still waiting in the buffer; the rest come from further channel reads.
    EXPECT_EQ(reader->Read(out + 8, 40), 40);
    // 48 bytes have been read, so only 52 of the 60 remain, and the read answers them rather than
    // raising.
    EXPECT_EQ(reader->Read(out + 48, 60), 52) << "short only at the end of the stream";
    EXPECT_EQ(Bytes(out, out + 100), input);
    EXPECT_EQ(reader->Read(out, 1), 0);
}

TEST_F(BufferedStreamTest, ReaderAndWriterRefuseTheOtherDirectionAndClosedUse) {
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel(Bytes{1, 2}));
    auto reader = io::CreateBufferedReader(channel.get(), 16);
    auto writer = io::CreateBufferedWriter(channel.get(), 16);
    uint8_t byte = 0;
    // A reader and a writer each serve one direction and raise for the other.
    EXPECT_EQ(MessageOf([&] { reader->Write(&byte, 1); }), "Write() not supported");
    EXPECT_EQ(MessageOf([&] { writer->Read(&byte, 1); }), "Read() not supported");
    reader->Close();
    EXPECT_TRUE(channel->closed);
    EXPECT_EQ(MessageOf([&] { reader->Read(&byte, 1); }), "Channel Closed");
    // A negative capacity is refused at creation, and a null channel raises NKNullPtr.
    EXPECT_EQ(MessageOf([&] { io::CreateBufferedReader(channel.get(), -1); }), "size < 0");
    EXPECT_EQ(MessageOf([&] { io::CreateBufferedWriter(channel.get(), -1); }), "size < 0");
    EXPECT_THROW(io::CreateBufferedReader(nullptr, 1), base::NKNullPtr);
}

TEST_F(BufferedStreamTest, ReadFullyRaisesAtTheEndOfTheStream) {
    // With maxRead 1, each channel read answers one byte, so ReadFully must loop to gather two.
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel(Bytes{1, 2, 3}, 1));
    auto reader = io::CreateBufferedReader(channel.get(), 16);
    uint8_t out[4] = {};
    io::ReadFully(reader.get(), out, 2);
    EXPECT_EQ(out[1], 2);
    // Only one byte remains for a request of two, so ReadFully raises NKEndOfFile rather than
    // answering short.
    EXPECT_THROW(io::ReadFully(reader.get(), out, 2), io::NKEndOfFile);
    EXPECT_EQ(MessageOf([&] { io::ReadFully(reader.get(), out, -1); }), "length < 0");
}

} // namespace
} // namespace nkfoundation::testing
