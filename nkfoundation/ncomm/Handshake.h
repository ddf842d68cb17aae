// The opening of a request-protocol connection, which both peers run alike: each writes its
// stream tag and then its handshake map before reading the other's, so neither waits for the
// other to speak first.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/io/Serializer.h"

#include <cstdint>

namespace nkfoundation::ncomm {

// The protocol number carried by the stream tag and the handshake map.
constexpr uint32_t kProtocolVersion = 300;
// Buffer size of each direction of a connection.
constexpr int32_t kConnectionBufferBytes = 0x8000;

// Writes the tag "NKNC" and the protocol number, reads the peer's and answers a serializer over
// the two streams. A peer without the tag raises NKException "Bad ncomm stream (missing 'NKNC'
// tag)", another protocol number "Connection handshake failed (protocol: %d)".
Ref<io::Serializer> ExchangeStreamTag(io::INKChannel* reader, io::INKChannel* writer);

// Writes this process's handshake map and answers an immutable copy of the peer's, charged
// with the map to the serializer's budget; a value that is not a map raises NKException "Bad
// handshake: %@".
Ref<data::INKMap> ExchangeHandshakeInfo(io::Serializer* serializer);

// {"version": 300, "protocol": 300, "client-id": "<executable file name>-<pid>", "pid": pid},
// autoreleased.
data::MutableMap* MakeHandshakeInfo();

} // namespace nkfoundation::ncomm
