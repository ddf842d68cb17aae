/*
 * Runs the symmetric opening of a connection: first an 8-byte tag exchange on the raw streams,
 * then a map exchange through the serializer that the first step creates. Each step writes and
 * flushes before reading, so two peers running it at once never both wait for the other.
 */
#include "nkfoundation/ncomm/Handshake.h"

#include "nkfoundation/base/Raise.h"
#include "nkfoundation/data/BoundedDescription.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/DecodedSize.h"
#include "nkfoundation/system/Environment.h"
#include "nkfoundation/system/Paths.h"

#include <unistd.h>

#include <cstring>

namespace nkfoundation::ncomm {

namespace {

constexpr uint8_t kStreamTag[4] = {'N', 'K', 'N', 'C'};
// A handshake that is no map is described in its error text (and so in the log line) up to this
// many bytes: the peer chooses it, and may make it as large as a value may be.
constexpr int32_t kMaxDescribedHandshakeBytes = 1024;

} // namespace

Ref<io::Serializer> ExchangeStreamTag(io::INKChannel* reader, io::INKChannel* writer) {
    uint8_t tag[8] = {kStreamTag[0], kStreamTag[1], kStreamTag[2], kStreamTag[3], 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // The protocol number goes out big-endian after the four tag bytes: 300 gives the bytes 0,
        // 0, 1, 44.
        tag[4 + i] = static_cast<uint8_t>(kProtocolVersion >> (24 - 8 * i));
    }
    writer->Write(tag, sizeof tag);
    // The flush matters when writer buffers, as the client's does; without it both peers could
    // block reading.
    writer->Flush();

    uint8_t peer[8];
    io::ReadFully(reader, peer, sizeof peer);
    if (std::memcmp(peer, kStreamTag, sizeof kStreamTag) != 0) {
        base::RaiseException("Bad ncomm stream (missing 'NKNC' tag)");
    }
    // Rebuilt big-endian, mirroring the bytes written above.
    const uint32_t protocol = (uint32_t{peer[4]} << 24) | (uint32_t{peer[5]} << 16) |
                              (uint32_t{peer[6]} << 8) | uint32_t{peer[7]};
    if (protocol != kProtocolVersion) {
        base::RaiseException("Connection handshake failed (protocol: %d)", protocol);
    }
    return io::CreateSerializer(reader, writer);
}

Ref<data::INKMap> ExchangeHandshakeInfo(io::Serializer* serializer) {
    serializer->Write(MakeHandshakeInfo())->Flush();
    INKType* peer = serializer->Read();
    auto* map = dynamic_cast<data::INKMap*>(peer);
    if (map == nullptr) {
        base::RaiseException("Bad handshake: %@",
                             data::MakeBoundedDescription(peer, kMaxDescribedHandshakeBytes));
    }
    // Charges the copy's cost, which grows with the map's count, to the serializer before copying.
    serializer->ChargeCopy(io::decoded::MapCopy(map->Count()));
    return Ref<data::INKMap>::Adopt(map->CopyOwned());
}

data::MutableMap* MakeHandshakeInfo() {
    const auto pid = static_cast<int32_t>(::getpid());
    // Capacity 4 matches the four entries put below.
    data::MutableMap* info = data::MakeMutableMap(4);
    info->Put(data::MakeLiteral("version"), data::MakeInt(static_cast<int32_t>(kProtocolVersion)));
    info->Put(data::MakeLiteral("protocol"), data::MakeInt(static_cast<int32_t>(kProtocolVersion)));
    // For example, an executable whose path ends in tool, running with pid 4242, gives
    // "tool-4242".
    info->Put(data::MakeLiteral("client-id"),
              data::FormatString(
                  "%@-%d", system::PathFileName(system::GetEnvironment()->ExecutablePath()), pid));
    info->Put(data::MakeLiteral("pid"), data::MakeInt(pid));
    return info;
}

} // namespace nkfoundation::ncomm
