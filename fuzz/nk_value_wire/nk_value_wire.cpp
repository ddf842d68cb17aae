// Fuzzes the value wire decoder that reads every request a peer sends to the service: whatever
// the bytes, reading either yields values or raises a library exception, and every value read
// travels again unchanged (written and read back, it equals itself).
#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Collections.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/tests/comm/MemoryChannel.h"
#include "nkfoundation/util/Date.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace nkfoundation;
using testing::MemoryChannel;

Ref<io::Serializer> SerializerOver(MemoryChannel* channel) {
    auto reader = io::CreateBufferedReader(channel, 64);
    auto writer = io::CreateBufferedWriter(channel, 64);
    return io::CreateSerializer(reader.get(), writer.get());
}

// Dates travel as whole milliseconds and are held as seconds; dividing and multiplying by
// 1000 stays exact enough to come back to the same millisecond only well below 2^53 of them
// (up to 2^50 the error stays under a quarter millisecond), so larger dates may come back a
// millisecond off.
bool HoldsImpreciseDate(const INKType* value) {
    if (auto* date = dynamic_cast<const util::INKDate*>(value)) {
        return !(std::fabs(date->Seconds()) * 1000 < 1125899906842624.0);
    }
    if (auto* list = dynamic_cast<const data::INKList*>(value)) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            if (HoldsImpreciseDate(list->Get(i))) {
                return true;
            }
        }
    }
    if (auto* map = dynamic_cast<const data::INKMap*>(value)) {
        for (data::INKMapIterator* pairs = map->Iterator(); pairs->HasNext();) {
            const data::MapEntry entry = pairs->Next();
            if (HoldsImpreciseDate(entry.key) || HoldsImpreciseDate(entry.value)) {
                return true;
            }
        }
    }
    return false;
}

void RequireRoundTrip(INKType* value) {
    auto out = Ref<MemoryChannel>::Adopt(new MemoryChannel());
    SerializerOver(out.get())->Write(value)->Flush();
    auto back = Ref<MemoryChannel>::Adopt(new MemoryChannel(out->output, 5));
    INKType* again = SerializerOver(back.get())->Read();
    if (!again->Equals(value) && !HoldsImpreciseDate(value)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    base::AutoReleaseScope pool;
    auto channel =
        Ref<MemoryChannel>::Adopt(new MemoryChannel(std::vector<uint8_t>(data, data + size), 7));
    auto serializer = SerializerOver(channel.get());
    try {
        for (;;) {
            RequireRoundTrip(serializer->Read());
        }
    } catch (const base::INKException&) {
        // The end of the input, or a malformed value: both are expected.
    }
    return 0;
}
