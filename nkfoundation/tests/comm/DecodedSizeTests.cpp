// What the serializer charges for a value read from a peer is at least what reading it really
// takes from the C heap at its peak, for the shapes a peer can choose. Every block the process
// takes or gives back is counted here: the C heap's functions are wrapped at link time (see
// CMakeLists.txt) and operator new is replaced, and each block counts the heap's real size.
#include "MemoryChannel.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/MemoryBudget.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/tests/TestSupport.h"
#include "nkfoundation/util/Date.h"
#include "nkfoundation/util/INKEncoding.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// A block's real cost: what the heap can hand out of it and the header in front of it.
int64_t BlockCost(void* block) {
    return static_cast<int64_t>(malloc_usable_size(block)) + 8;
}

void Counted(void* block) {
    if (block != nullptr && g_counting) {
        const int64_t live = g_live += BlockCost(block);
        for (int64_t peak = g_peak; live > peak && !g_peak.compare_exchange_weak(peak, live);) {
        }
    }
}

void Uncounted(void* block) {
    if (block != nullptr && g_counting) {
        g_live -= BlockCost(block);
    }
}

} // namespace

extern "C" {
void* __real_malloc(std::size_t bytes);
void* __real_calloc(std::size_t count, std::size_t bytes);
void* __real_realloc(void* block, std::size_t bytes);
void __real_free(void* block);

void* __wrap_malloc(std::size_t bytes) {
    void* block = __real_malloc(bytes);
    Counted(block);
    return block;
}

void* __wrap_calloc(std::size_t count, std::size_t bytes) {
    void* block = __real_calloc(count, bytes);
    Counted(block);
    return block;
}

void* __wrap_realloc(void* block, std::size_t bytes) {
    Uncounted(block);
    void* moved = __real_realloc(block, bytes);
    Counted(moved != nullptr || bytes == 0 ? moved : block);
    return moved;
}

void __wrap_free(void* block) {
    Uncounted(block);
    __real_free(block);
}
}

void* operator new(std::size_t bytes) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

namespace nkfoundation::testing {
namespace {

// The wire bytes of a value.
std::vector<uint8_t> Encode(const INKType* value) {
    auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    auto reader = io::CreateBufferedReader(channel.get(), 64);
    auto writer = io::CreateBufferedWriter(channel.get(), 64);
    io::CreateSerializer(reader.get(), writer.get())->Write(value)->Flush();
    return channel->output;
}

// A list of count values made by make(index).
INKType* ListOf(int32_t count, const std::function<INKType*(int32_t)>& make) {
    data::MutableList* list = data::MakeMutableList(count);
    for (int32_t i = 0; i < count; ++i) {
        list->Add(make(i));
    }
    return list;
}

INKType* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

class DecodedSizeTest : public PoolTest {};

TEST_F(DecodedSizeTest, TheChargeOfAValueCoversWhatReadingItTakesAtItsPeak) {
    constexpr int32_t kMany = 100000;
    const std::string longText(3 << 20, 'a');
    const std::vector<uint8_t> longBytes(3 << 20, 7);
    const struct {
        const char* shape;
        std::function<INKType*()> make;
    } shapes[] = {
        {"empty maps",
         [] { return ListOf(kMany, [](int32_t) { return data::MakeMutableMap(0); }); }},
        {"lists of one empty map",
         [] {
             return ListOf(kMany, [](int32_t) {
                 INKType* map = data::MakeMutableMap(0);
                 return data::MakeList(1, &map);
             });
         }},
        {"short strings", [] { return ListOf(kMany, [](int32_t) { return Text("abc"); }); }},
        {"numbers",
         [] {
             return ListOf(kMany, [](int32_t i) -> INKType* {
                 switch (i % 3) {
                 case 0:
                     return data::MakeInt(1000000 + i);
                 case 1:
                     return data::MakeDouble(i + 0.5);
                 default:
                     return AutoRelease(data::CreateInt(int64_t{1} << 40));
                 }
             });
         }},
        {"dates",
         [] { return ListOf(kMany, [](int32_t i) { return AutoRelease(util::CreateDate(i)); }); }},
        {"a map of many pairs",
         [] {
             data::MutableMap* map = data::MakeMutableMap(0);
             for (int32_t i = 0; i < kMany; ++i) {
                 map->Put(Text("key" + std::to_string(i)), data::MakeInt(i));
             }
             return map;
         }},
        {"maps of a few pairs",
         [] {
             return ListOf(kMany / 10, [](int32_t i) {
                 return data::MakeMapOf(Text("a"), data::MakeInt(i), Text("b"), data::True());
             });
         }},
        {"long strings", [&] { return ListOf(4, [&](int32_t) { return Text(longText); }); }},
        {"data",
         [&] {
             return ListOf(4, [&](int32_t) {
                 return AutoRelease(
                     data::CreateData(longBytes.data(), static_cast<int32_t>(longBytes.size())));
             });
         }},
    };
    for (const auto& s : shapes) {
        std::vector<uint8_t> bytes;
        {
            base::AutoReleaseScope pool;
            bytes = Encode(s.make());
        }
        const uint64_t wireBytes = bytes.size();
        auto channel = Ref<MemoryChannel>::Adopt(new MemoryChannel(std::move(bytes)));
        auto reader = io::CreateBufferedReader(channel.get(), 0x8000);
        auto writer = io::CreateBufferedWriter(channel.get(), 0x8000);
        auto serializer = io::CreateSerializer(reader.get(), writer.get());
        io::MemoryBudget budget(uint64_t{1} << 40);
        serializer->ChargeTo(&budget);
        channel->readSizes.reserve(1 << 16); // the test channel's own records stay uncounted

        g_live = 0;
        g_peak = 0;
        g_counting = true;
        Ref<INKType> value = serializer->InternalDeserialize();
        const int64_t held = g_live;
        g_counting = false;
        const uint64_t charged = serializer->TakeCharge().Bytes();

        // Beside its wire bytes, the value is charged at least what it keeps once read; with
        // them, at least what reading it took at the peak.
        ASSERT_GT(held, 0) << s.shape;
        EXPECT_GE(charged - wireBytes, static_cast<uint64_t>(held)) << s.shape;
        EXPECT_GE(charged, static_cast<uint64_t>(g_peak)) << s.shape;
    }
}

} // namespace
} // namespace nkfoundation::testing
