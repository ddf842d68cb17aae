/*
 * Serves one connection. The worker registers with its host on construction and unregisters on
 * destruction. Run performs the handshake under a deadline, then reads requests until end of
 * transmission or an error. For each request it builds a Request, passes it to
 * NCHost::HandleRequest and writes back a [status, result] reply. Each read is bounded by the
 * request time-out and each write by the reply time-out, both through the DeadlineChannel. The
 * memory of a request is charged to the peer user's shared budget until that request's values are
 * freed.
 */
#include "nkfoundation/ncomm/Worker.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/BoundedDescription.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/DecodedSize.h"
#include "nkfoundation/io/WinNamedPipe.h"
#include "nkfoundation/ncomm/DeadlineChannel.h"
#include "nkfoundation/ncomm/Handshake.h"
#include "nkfoundation/ncomm/ServedChannel.h"
#include "nkfoundation/util/Log.h"

#include <time.h>

namespace nkfoundation::ncomm {

namespace {

// Status words of replies and the marker of progress messages.
constexpr int32_t kReplySuccess = 0;
constexpr int32_t kReplyError = 1;
constexpr int32_t kProgressMarker = 2;
// Progress messages of one request are at least this many seconds apart.
constexpr double kProgressInterval = 0.2;
// A bad request is described in its error text (and so in the log line) up to this many bytes.
constexpr int32_t kMaxDescribedRequestBytes = 1024;

// Bounds the description so that a huge or hostile value cannot make the error text or its log
// line arbitrarily long.
[[noreturn]] void RaiseBadRequest(const INKType* request) {
    base::RaiseException("NKNative bad request: %@",
                         data::MakeBoundedDescription(request, kMaxDescribedRequestBytes));
}

double SecondsSince1970() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

Worker::Worker(NCHost* host, io::INKChannel* channel)
    : host_(Retain(host)), channel_(Retain(channel)) {
    // Channels that cannot tell their peer leave peerUser_ empty, and such workers share the
    // no-user budget.
    if (const platform::PeerCredentials* peer = io::PeerOf(channel)) {
        peerUser_ = peer->uid;
    }
    memory_ = host_->WorkerCreated(peerUser_);
}

// The charges and serializer are dropped before memory_, so their bytes go back to the budget
// while it is still held. WorkerDestroyed comes last, so WaitAll returns only after this
// connection's resources are gone.
Worker::~Worker() {
    channel_->Close();
    Release(channel_);
    serializer_ = nullptr;
    reader_ = nullptr;
    deadline_ = nullptr;
    peerInfo_ = nullptr;
    handshakeCharge_ = io::MemoryCharge();
    memory_ = nullptr;
    NCHost* host = host_;
    host->WorkerDestroyed(peerUser_);
    Release(host);
}

void Worker::Run() {
    const ServedChannelScope served(channel_);
    INCHost::IDelegate* delegate = host_->Delegate();
    // Every path out of Run calls ConnectionClosed exactly once: a library exception is reported
    // and falls through to it, and any other exception calls it before propagating.
    delegate->ConnectionOpened();
    try {
        try {
            Handshake();
            while (ServeOneRequest()) {
            }
        } catch (const base::INKException& exception) {
            // A peer can end connections this way at will, as often as it likes.
            host_->ReportConnectionError(peerUser_, exception);
        }
    } catch (...) {
        delegate->ConnectionClosed();
        throw;
    }
    delegate->ConnectionClosed();
}

void Worker::Handshake() {
    // One deadline wraps the channel for the connection's whole life. Here it is armed at once, so
    // the whole handshake must finish within the time-out however slowly the bytes trickle in.
    deadline_ = Ref<DeadlineChannel>::Adopt(new DeadlineChannel(channel_));
    deadline_->Arm(host_->Limits().handshakeTimeoutSeconds);
    reader_ = io::CreateBufferedReader(deadline_.get(), kConnectionBufferBytes);
    auto writer = io::CreateBufferedWriter(deadline_.get(), kConnectionBufferBytes);
    serializer_ = ExchangeStreamTag(reader_.get(), writer.get());
    // The handshake's decoded values are charged to the user's budget. TakeCharge keeps that
    // charge in handshakeCharge_ until the worker is destroyed.
    serializer_->ChargeTo(memory_.get());
    peerInfo_ = ExchangeHandshakeInfo(serializer_.get());
    handshakeCharge_ = serializer_->TakeCharge();
    deadline_->Lift();
}

bool Worker::ServeOneRequest() {
    // Destroyed after the pool, which frees the request's values.
    io::MemoryCharge charge;
    base::AutoReleaseScope pool;
    // Between requests the peer may stay silent as long as it likes; bytes of the request that
    // are already buffered count as its start.
    const double requestSeconds = host_->Limits().requestTimeoutSeconds;
    if (reader_->Unread() > 0) {
        deadline_->Arm(requestSeconds);
    } else {
        deadline_->ArmOnFirstBytes(requestSeconds);
    }
    // The deadline is lifted right after the read, so the handler may run as long as it needs.
    INKType* value = serializer_->Read();
    deadline_->Lift();
    // A null unit is the client's end of transmission and ends the loop normally.
    if (base::CachedCast<data::INKNull>(value) != nullptr) {
        util::LogInfo("NKNative received 'End of Transmission'.");
        return false;
    }
    auto* list = base::CachedCast<data::INKList>(value);
    if (list == nullptr) {
        RaiseBadRequest(value);
    }
    const Ref<INCHost::IRequest> request = ParseRequest(list);
    // Taken after ParseRequest, so the charge also covers the copy of args that the Request makes.
    charge = serializer_->TakeCharge();
    host_->HandleRequest(request.get());

    // The status is 0 unless the handler or HandleRequest called SetError, in which case it is 1.
    INKType* reply[] = {data::MakeInt(request->Succeeded() ? kReplySuccess : kReplyError),
                        request->Result()};
    SendUnit(data::MakeList(2, reply));
    return true;
}

void Worker::SendUnit(INKType* unit) {
    // Write and Flush together must finish within the reply time-out, so a peer that stops reading
    // cannot hold the thread.
    deadline_->Arm(host_->Limits().replyTimeoutSeconds);
    serializer_->Write(unit)->Flush();
    deadline_->Lift();
}

Ref<INCHost::IRequest> Worker::ParseRequest(data::INKList* request) {
    data::INKString* name = nullptr;
    data::INKMap* args = nullptr;
    try {
        // A list that is too short or holds values of the wrong types raises here, and that is
        // turned into the bounded "bad request" error.
        name = base::CastTo<data::INKString>(request->Get(0));
        args = base::CastTo<data::INKMap>(request->Get(1));
    } catch (const base::INKException&) {
        RaiseBadRequest(request);
    }
    serializer_->ChargeCopy(io::decoded::MapCopy(args->Count()));
    return Ref<INCHost::IRequest>::Adopt(new Request(this, host_, name, args));
}

void Worker::SendProgress(INCHost::IRequest* request, data::INKString* taskName, double progress) {
    data::MutableMap* details = data::MakeMutableMap(2);
    details->Put(data::MakeLiteral("taskname"), taskName);
    details->Put(data::MakeLiteral("progress"),
                 AutoRelease(Ref<data::Double>::Adopt(new data::Double(progress))));
    INKType* message[] = {data::MakeInt(kProgressMarker), details};
    try {
        SendUnit(data::MakeList(2, message));
    } catch (const base::INKException&) {
        // A progress message that cannot be delivered turns into NKAbort. HandleRequest rethrows
        // it instead of making an error reply, so the handler stops and the connection ends.
        base::RaiseAbort("Ncomm call '%@' cancelled", request->Name());
    }
}

Request::Request(Worker* worker, NCHost* host, const data::INKString* name,
                 const data::INKMap* args)
    : worker_(worker), host_(host), name_(name->Copy()),
      args_(Ref<data::INKMap>::Adopt(args->CopyOwned())), result_(data::CreateMutableMap(8)),
      taskName_(Ref<data::INKString>::RetainOf(data::MakeLiteral(""))) {}

Request* Request::SetError(const base::INKException& exception) {
    INKType* reason;
    // An NCException supplies its own reason value; any other exception is described by its class
    // name, and a null message becomes an empty "errWhy".
    if (auto* withReason = dynamic_cast<const NCException*>(&exception)) {
        reason = withReason->Reason();
    } else {
        reason = ClassName(exception);
    }
    data::INKString* why = exception.Message();
    result_->Clear();
    result_->Put(data::MakeLiteral("errReason"), reason);
    result_->Put(data::MakeLiteral("errWhy"), why != nullptr ? why : data::MakeLiteral(""));
    succeeded_ = false;
    return this;
}

void Request::SetProgress(const data::INKString* taskName, double progress) {
    base::CheckNotNull(taskName);
    // Written negated so that NaN, which fails both comparisons, is refused as well.
    if (!(progress >= 0 && progress <= 1)) {
        base::RaiseIllegalArgument("NComm: Bad progress value: %f", progress);
    }
    // Compared by pointer, so the name is copied only when a different string object is passed in.
    if (taskName != taskName_.get()) {
        taskName_ = taskName->Copy();
    }
    progress_ = progress;
    const double now = SecondsSince1970();
    // Calls that come too soon are not sent later; only their values are stored. Calls at t, t+0.1
    // and t+0.25 send the first and third messages.
    if (now - lastProgressTime_ > kProgressInterval) {
        lastProgressTime_ = now;
        worker_->SendProgress(this, taskName_.get(), progress_);
    }
}

} // namespace nkfoundation::ncomm
