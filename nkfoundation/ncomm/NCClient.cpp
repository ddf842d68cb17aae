/*
 * Sends requests over a connection opened by ConnectClient and reads replies until a final one
 * arrives. Each reply unit must be a two-element list of a status number and a map. Status 2 marks
 * progress, which goes to the observer while the loop keeps reading.
 */
#include "nkfoundation/ncomm/NCClient.h"

#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/ncomm/Handshake.h"

namespace nkfoundation::ncomm {

namespace {

constexpr int32_t kProgressMarker = 2;

} // namespace

NCReply NCClient::Call(const data::INKString* name, const data::INKMap* args,
                       const ProgressObserver& onProgress) {
    base::CheckNotNull(name);
    base::CheckNotNull(args);
    // The request is the list [name, args]; the casts only fit the list's element type.
    INKType* request[] = {const_cast<data::INKString*>(name), const_cast<data::INKMap*>(args)};
    SendRaw(data::MakeList(2, request));
    for (;;) {
        INKType* value = serializer_->Read();
        auto* unit = base::CachedCast<data::INKList>(value);
        auto* status = unit != nullptr && unit->Count() == 2
                           ? base::CachedCast<data::INKNumber>(unit->Get(0))
                           : nullptr;
        auto* map = status != nullptr ? base::CachedCast<data::INKMap>(unit->Get(1)) : nullptr;
        // Anything other than a two-element [number, map] list ends the call with "Bad reply".
        if (map == nullptr) {
            base::RaiseException("Bad reply: %@", value);
        }
        if (status->Int32Value() != kProgressMarker) {
            return NCReply{status->Int32Value(), map};
        }
        if (onProgress) {
            auto* taskName =
                base::CachedCast<data::INKString>(map->Get(data::MakeLiteral("taskname")));
            auto* progress =
                base::CachedCast<data::INKNumber>(map->Get(data::MakeLiteral("progress")));
            // A missing or non-string task name reaches the observer as null, and a missing
            // progress as 0.0.
            onProgress(taskName, progress != nullptr ? progress->DoubleValue() : 0.0);
        }
    }
}

void NCClient::SendRaw(const INKType* value) {
    serializer_->Write(value)->Flush();
}

void NCClient::EndTransmission() {
    // Sends the nil value as a single unit.
    SendRaw(data::NilValue());
}

Ref<NCClient> ConnectClient(io::INKChannel* channel) {
    base::CheckNotNull(channel);
    // Both directions get a 32768-byte buffer over the same channel.
    auto reader = io::CreateBufferedReader(channel, kConnectionBufferBytes);
    auto writer = io::CreateBufferedWriter(channel, kConnectionBufferBytes);
    Ref<io::Serializer> serializer = ExchangeStreamTag(reader.get(), writer.get());
    // The peer's map is only checked to be a map, then dropped.
    ExchangeHandshakeInfo(serializer.get());
    return Ref<NCClient>::Adopt(new NCClient(std::move(serializer)));
}

} // namespace nkfoundation::ncomm
