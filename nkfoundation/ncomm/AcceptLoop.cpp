#include "nkfoundation/ncomm/AcceptLoop.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/io/WinNamedPipe.h"
#include "nkfoundation/system/SysError.h"
#include "nkfoundation/util/Log.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

namespace nkfoundation::ncomm {

namespace {

using std::chrono::milliseconds;

// While the host is at its bound, how often the loop looks whether the server was closed.
constexpr uint32_t kFreeSlotPollMilliseconds = 100;
// Pause after a failed accept when the process is short of descriptors or memory, so that
// connections ending meanwhile can free them.
constexpr milliseconds kShortageBackOff{100};
// Pause after any other failed accept, so a failure that lasts never spins.
constexpr milliseconds kFailureBackOff{10};

bool IsResourceShortage(int32_t code) {
    return code == EMFILE || code == ENFILE || code == ENOMEM || code == ENOBUFS;
}

// Called inside a handler: logs the exception being handled when asked, and answers how long
// to pause before the next accept.
milliseconds OnAcceptFailure(bool logIt) {
    try {
        throw;
    } catch (const system::NKSysError& error) {
        if (logIt) {
            error.Log(util::kLogError);
        }
        return IsResourceShortage(error.Code()) ? kShortageBackOff : kFailureBackOff;
    } catch (const base::INKException& error) {
        if (logIt) {
            error.Log(util::kLogError);
        }
        return kFailureBackOff;
    } catch (const std::bad_alloc&) {
        if (logIt) {
            util::LogError("Accepting a connection failed: out of memory");
        }
        return kShortageBackOff;
    } catch (const std::exception& error) {
        if (logIt) {
            util::LogError("Accepting a connection failed: %s", error.what());
        }
        return kFailureBackOff;
    } catch (...) {
        if (logIt) {
            util::LogError("Accepting a connection failed");
        }
        return kFailureBackOff;
    }
}

} // namespace

void AcceptConnections(NCHost* host, io::INKChannelServer* server,
                       const platform::LocalPipeServer::RefusalObserver& overShare) {
    bool inFailureBurst = false;
    while (server->IsOpen()) {
        if (!host->WaitForFreeSlot(kFreeSlotPollMilliseconds)) {
            continue;
        }
        milliseconds pause;
        try {
            base::AutoReleaseScope pool;
            io::INKChannel* channel = server->Accept();
            inFailureBurst = false;
            const platform::PeerCredentials* peer = io::PeerOf(channel);
            if (peer != nullptr && !host->HasShareFor(peer->uid)) {
                channel->Close();
                if (overShare) {
                    overShare(*peer);
                }
                continue;
            }
            host->HandleChannel(channel);
            continue;
        } catch (...) {
            // Once the server is closed, the failed accept is the normal end.
            if (!server->IsOpen()) {
                return;
            }
            pause = OnAcceptFailure(!inFailureBurst);
            inFailureBurst = true;
        }
        std::this_thread::sleep_for(pause);
    }
}

} // namespace nkfoundation::ncomm
