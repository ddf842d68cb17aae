// The client's side of the request protocol: opens a connection with the handshake, sends
// requests and reads their replies, passing progress messages to an optional observer.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Collections.h"
#include "nkfoundation/io/Serializer.h"

#include <cstdint>
#include <functional>

namespace nkfoundation::ncomm {

// One reply: status 0 for success, 1 for an error; the result map is autoreleased.
struct NCReply {
    int32_t status;
    data::INKMap* result;
};

class NCClient final : public INKType {
public:
    using ProgressObserver = std::function<void(data::INKString* taskName, double progress)>;

    explicit NCClient(Ref<io::Serializer> serializer) : serializer_(std::move(serializer)) {}

    // Sends the request [name, args] and waits for its reply. A reply that is not a list of a
    // status and a map raises NKException "Bad reply: %@".
    NCReply Call(const data::INKString* name, const data::INKMap* args,
                 const ProgressObserver& onProgress = nullptr);
    // Sends any value as a request unit, as a misbehaving client might.
    void SendRaw(const INKType* value);
    // Tells the host that no more requests follow.
    void EndTransmission();

private:
    Ref<io::Serializer> serializer_;
};

// Runs the handshake over channel and answers the connected client.
Ref<NCClient> ConnectClient(io::INKChannel* channel);

} // namespace nkfoundation::ncomm
