// Internal to the request host: the worker that serves one connection and the request it
// reads, answers and reports progress for.
#pragma once

#include "nkfoundation/data/Map.h"
#include "nkfoundation/io/MemoryBudget.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/ncomm/DeadlineChannel.h"
#include "nkfoundation/ncomm/NCHost.h"

#include <memory>
#include <optional>

namespace nkfoundation::ncomm {

class Worker final : public INKType {
public:
    // Counts itself among the host's workers, and among its peer user's, whose memory budget
    // the values it reads are charged to.
    Worker(NCHost* host, io::INKChannel* channel);
    // Closes the channel, gives back the handshake's charge, then stops counting itself.
    ~Worker() override;

    // Handshake, then one request after another until the connection ends. The library error
    // that ends it, whatever its kind, is reported within the host's line budget.
    void Run();
    // Writes a progress message; a failed write, or one the peer does not take within the
    // reply time-out, raises NKAbort "Ncomm call '%@' cancelled".
    void SendProgress(INCHost::IRequest* request, data::INKString* taskName, double progress);

private:
    // Closes a peer that has not completed it within the host's handshake time-out.
    void Handshake();
    // Serves one request; false once the client has sent the end of transmission. Once its
    // first byte has arrived, the request must arrive whole within the request time-out. Its
    // charge to the peer user's budget is given back once the request's values are freed.
    bool ServeOneRequest();
    // The request of a list read, its argument map's copy charged to the peer user's budget.
    Ref<INCHost::IRequest> ParseRequest(data::INKList* request);
    // Writes a reply or progress message and flushes it; the peer must take it within the
    // reply time-out.
    void SendUnit(INKType* unit);

    NCHost* host_;
    io::INKChannel* channel_;
    std::optional<uid_t> peerUser_;
    std::shared_ptr<io::MemoryBudget> memory_;
    // The peer's handshake map is held, and charged, as long as the connection lasts.
    io::MemoryCharge handshakeCharge_;
    // Every transfer of the connection passes it, so each step can be bounded in time.
    Ref<DeadlineChannel> deadline_;
    Ref<io::BufferedReader> reader_;
    Ref<io::Serializer> serializer_;
    Ref<data::INKMap> peerInfo_;
};

class Request final : public INCHost::IRequest {
public:
    Request(Worker* worker, NCHost* host, const data::INKString* name, const data::INKMap* args);

    NCHost* Host() const override { return host_; }
    data::INKString* Name() const override { return name_.get(); }
    data::INKMap* Args() const override { return args_.get(); }
    data::INKMutableMap* Result() const override { return result_.get(); }
    bool Succeeded() const override { return succeeded_; }
    Request* SetError(const base::INKException& exception) override;
    void SetProgress(const data::INKString* taskName, double progress) override;

private:
    Worker* worker_; // outlives its requests
    NCHost* host_;
    Ref<data::INKString> name_;
    Ref<data::INKMap> args_;
    Ref<data::MutableMap> result_;
    bool succeeded_ = true;
    double lastProgressTime_ = 0;
    Ref<data::INKString> taskName_;
    double progress_ = 0;
};

} // namespace nkfoundation::ncomm
