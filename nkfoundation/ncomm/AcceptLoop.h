// The loop that takes connections from a channel server and hands each to a request host. A
// failed accept (out of descriptors, out of memory, a peer gone before it was taken) never
// ends it: only closing the server does.
#pragma once

#include "nkfoundation/io/Channel.h"
#include "nkfoundation/ncomm/NCHost.h"

#include <platform/LocalPipe.h>

namespace nkfoundation::ncomm {

// Accepts from server and serves each connection on a thread of its own (NCHost::HandleChannel)
// until the server is closed. While the host serves as many connections as its bound allows,
// nothing is accepted. A connection whose peer user already holds its share of the bound
// (NCHost::HasShareFor) is closed at once, and overShare, when given, hears of its peer. A
// failed accept is logged at ERROR on the library log once per burst (the failures between two
// successful accepts) and followed by a short pause, longer when the process ran out of
// descriptors or memory, so a lasting failure never spins.
void AcceptConnections(NCHost* host, io::INKChannelServer* server,
                       const platform::LocalPipeServer::RefusalObserver& overShare = {});

} // namespace nkfoundation::ncomm
