// The request host: serves the library's request protocol over byte channels. After a
// symmetric handshake a client sends requests (a name and an argument map); the host answers
// each with a status and a result map, possibly preceded by progress messages. Applications
// plug their behaviour in through a delegate.
#pragma once

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/Collections.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/io/Channel.h"
#include "nkfoundation/io/MemoryBudget.h"
#include "nkfoundation/ncomm/ConnectionErrorLog.h"
#include "nkfoundation/ncomm/ServingLimits.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace nkfoundation::thread {
class Thread;
}

namespace nkfoundation::ncomm {

class NCHost;

// A request-host error that carries a reason value for the error reply's "errReason".
class NCException : public base::NKException {
public:
    NCException(const data::INKString* message, INKType* reason)
        : NKException(message), reason_(Ref<INKType>::RetainOf(reason)) {}

    INKType* Reason() const { return reason_.get(); }

private:
    Ref<INKType> reason_;
};

class INCHost : public INKType {
public:
    class IRequest;

    // The application's handler of requests; called from several connection threads at once.
    class IDelegate : public INKType {
    public:
        // The delegate's fully qualified class name by default.
        virtual data::INKString* Description() const;
        virtual void ConnectionOpened() {}
        // Fills the request's result map; a library exception becomes an error reply.
        virtual void HandleRequest(IRequest* request) = 0;
        virtual void ConnectionClosed() {}
        // Ignores the end of the stream; logs anything else at ERROR on the library log.
        virtual void OnError(const base::INKException& exception);
    };

    class IRequest : public INKType {
    public:
        virtual NCHost* Host() const = 0;
        virtual data::INKString* Name() const = 0;
        virtual data::INKMap* Args() const = 0;
        virtual data::INKMutableMap* Result() const = 0;
        virtual bool Succeeded() const = 0;
        // Turns the reply into an error reply: the result map then holds only "errReason"
        // and "errWhy".
        virtual IRequest* SetError(const base::INKException& exception) = 0;
        // Reports progress (0 to 1) to the client, at most one message per 0.2 seconds; a
        // value outside 0..1 raises NKIllegalArgument "NComm: Bad progress value: %f".
        virtual void SetProgress(const data::INKString* taskName, double progress) = 0;
    };

    // Serves element 0 on the calling thread and every other element on a thread of its own,
    // then waits until all of them have ended.
    virtual void ServeAll(const data::INKList* channels) = 0;
    // Serves one channel on the calling thread until the connection ends.
    virtual void Serve(io::INKChannel* channel) = 0;
    // Serves one channel on a new library thread, named "NCHost[<delegate> - <n>]" with n
    // counting the connections of the process; answers the thread, autoreleased.
    virtual thread::Thread* HandleChannel(io::INKChannel* channel) = 0;
    // Accepts connections from server on a new thread (AcceptConnections), serving each on a
    // thread of its own, until the server is closed; answers the thread, autoreleased.
    virtual thread::Thread* HandleServer(io::INKChannelServer* server) = 0;
    // Connections whose worker still exists.
    virtual int32_t ActiveWorkers() = 0;
    // Waits until no worker exists.
    virtual void WaitAll() = 0;
};

class NCHost final : public INCHost {
public:
    explicit NCHost(IDelegate* delegate);
    ~NCHost() override;

    void ServeAll(const data::INKList* channels) override;
    void Serve(io::INKChannel* channel) override;
    thread::Thread* HandleChannel(io::INKChannel* channel) override;
    thread::Thread* HandleServer(io::INKChannelServer* server) override;
    int32_t ActiveWorkers() override;
    void WaitAll() override;

    // Answers "NCOMM_PING" itself; hands every other request to the delegate. A library
    // exception other than NKAbort becomes the request's error reply.
    void HandleRequest(IRequest* request);

    IDelegate* Delegate() const { return delegate_; }

    // The time-outs, the bound on connections served at once and each user's share of it; the
    // defaults of ServingLimits.h unless changed before serving starts.
    const ServingLimits& Limits() const { return limits_; }
    void SetLimits(const ServingLimits& limits) { limits_ = limits; }
    // Waits at most milliseconds until fewer connections than the bound are served; answers
    // whether that is so.
    bool WaitForFreeSlot(uint32_t milliseconds);
    // Whether one more connection of peerUser fits that user's share of the bound; root's share
    // is the whole bound.
    bool HasShareFor(uid_t peerUser);

    // Counting of the workers that serve connections, in all and per peer user (no user when
    // the channel cannot tell its peer), under the host's monitor. A created worker gets its
    // user's memory budget, shared by all that user's workers; a user's budget lives as long
    // as one of its workers does.
    std::shared_ptr<io::MemoryBudget> WorkerCreated(std::optional<uid_t> peerUser);
    void WorkerDestroyed(std::optional<uid_t> peerUser);
    // The bytes charged to peerUser's memory budget now; 0 when it has no worker.
    uint64_t MemoryHeldBy(std::optional<uid_t> peerUser);

    // Hands the error that ended a connection of peerUser, whatever its kind, to the
    // delegate's OnError within that user's line budget (ConnectionErrorLog), since a peer can
    // cause such errors at will; a line names the user and says how many were passed over. A
    // peer that simply went away (NKEndOfFile) is passed on without using the budget.
    void ReportConnectionError(std::optional<uid_t> peerUser, const base::INKException& exception);

private:
    // The workers of one peer user and the budget they share.
    struct PeerShare {
        int32_t workers = 0;
        std::shared_ptr<io::MemoryBudget> memory;
    };

    IDelegate* delegate_;
    int32_t workers_ = 0;
    std::unordered_map<std::optional<uid_t>, PeerShare> peers_;
    ConnectionErrorLog connectionErrors_;
    ServingLimits limits_;
};

// A host over delegate, which is retained; a null delegate raises NKNullPtr.
Ref<NCHost> CreateHost(INCHost::IDelegate* delegate);

} // namespace nkfoundation::ncomm
