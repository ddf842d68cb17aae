/*
 * Implements the request host: it counts the workers serving connections, in all and per peer
 * user, under the host's own monitor, and gives each user one memory budget shared by its workers.
 * A Worker calls WorkerCreated when it is built and WorkerDestroyed when it is destroyed. The
 * NotifyAll in WorkerDestroyed wakes WaitAll and WaitForFreeSlot, which wait on the same monitor.
 * Connections are served on the calling thread (Serve), on a new thread each (HandleChannel) or
 * from an accept loop (HandleServer). Each request comes back through HandleRequest, and an error
 * that ends a connection passes through ReportConnectionError's per-user line budget before it
 * reaches the delegate.
 */
#include "nkfoundation/ncomm/NCHost.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/AcceptLoop.h"
#include "nkfoundation/ncomm/Worker.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/util/Log.h"

#include <atomic>

namespace nkfoundation::ncomm {

namespace {

// Numbers the connection threads of all hosts of the process.
std::atomic<int32_t> g_connectionCounter{0};

} // namespace

// Uses the dynamic class name of the delegate, so a subclass is named as itself in the thread
// names that HandleChannel and HandleServer build.
data::INKString* INCHost::IDelegate::Description() const {
    return ClassName(this);
}

// An NKEndOfFile only means the peer closed its side, so it is dropped. Any other exception gets a
// line naming the current thread, followed by the exception's own log lines.
void INCHost::IDelegate::OnError(const base::INKException& exception) {
    if (dynamic_cast<const io::NKEndOfFile*>(&exception) != nullptr) {
        return;
    }
    util::LogError("NComm error in thread \"%@\"", thread::CurrentThread()->Name());
    exception.Log(util::kLogError);
}

NCHost::NCHost(IDelegate* delegate) : delegate_(Retain(delegate)) {}

NCHost::~NCHost() {
    Release(delegate_);
}

// The first worker of a user creates its PeerShare and budget through operator[]; later workers of
// that user get the same shared_ptr. For example, two connections of uid 1000 share one budget of
// limits_.memoryBudgetPerUser bytes. Once both are destroyed the entry goes, and the next
// connection of that user starts with a fresh budget.
std::shared_ptr<io::MemoryBudget> NCHost::WorkerCreated(std::optional<uid_t> peerUser) {
    thread::NKSynchronized monitor(this);
    ++workers_;
    PeerShare& share = peers_[peerUser];
    ++share.workers;
    if (!share.memory) {
        share.memory = std::make_shared<io::MemoryBudget>(limits_.memoryBudgetPerUser);
    }
    return share.memory;
}

// Erasing the share at zero workers drops the host's hold on the budget, so MemoryHeldBy answers 0
// for that user from then on.
void NCHost::WorkerDestroyed(std::optional<uid_t> peerUser) {
    thread::NKSynchronized monitor(this);
    --workers_;
    if (--peers_[peerUser].workers == 0) {
        peers_.erase(peerUser);
    }
    // Wakes both WaitAll and an accept loop waiting for a free slot.
    monitor.NotifyAll();
}

// A user without an entry has no worker and so no budget, hence 0 rather than a lookup of a null
// pointer.
uint64_t NCHost::MemoryHeldBy(std::optional<uid_t> peerUser) {
    thread::NKSynchronized monitor(this);
    const auto share = peers_.find(peerUser);
    return share == peers_.end() ? 0 : share->second.memory->Held();
}

// Root (uid 0) is never counted against a share. A user with no entry has no worker yet, so it
// fits. With the defaults, a user holding 191 workers may take one more, and one holding 192 may
// not.
bool NCHost::HasShareFor(uid_t peerUser) {
    if (peerUser == 0) {
        return true;
    }
    thread::NKSynchronized monitor(this);
    const auto held = peers_.find(peerUser);
    return held == peers_.end() || held->second.workers < limits_.maxConnectionsPerUser;
}

// The short-circuit order matters: an NKEndOfFile skips Admit, so it uses none of the user's
// budget, and it still reaches OnError.
void NCHost::ReportConnectionError(std::optional<uid_t> peerUser,
                                   const base::INKException& exception) {
    // A peer that simply left is no error worth a line, and must not use up the budget.
    if (dynamic_cast<const io::NKEndOfFile*>(&exception) == nullptr &&
        !connectionErrors_.Admit(peerUser)) {
        return;
    }
    delegate_->OnError(exception);
}

// Waits at most once, with no loop. It answers false both on a time-out and when a wake-up finds
// the bound still full, so the caller decides whether to try again.
bool NCHost::WaitForFreeSlot(uint32_t milliseconds) {
    thread::NKSynchronized monitor(this);
    if (workers_ >= limits_.maxServedConnections) {
        monitor.WaitFor(milliseconds);
    }
    return workers_ < limits_.maxServedConnections;
}

int32_t NCHost::ActiveWorkers() {
    thread::NKSynchronized monitor(this);
    return workers_;
}

// The loop re-checks the count after every wake-up, because WorkerDestroyed notifies on every
// destroyed worker, not only on the last one.
void NCHost::WaitAll() {
    thread::NKSynchronized monitor(this);
    while (workers_ > 0) {
        monitor.Wait();
    }
}

// The worker is adopted with its single reference and dropped when Run returns, so its destructor
// closes the channel and calls WorkerDestroyed on this same thread.
void NCHost::Serve(io::INKChannel* channel) {
    base::CheckNotNull(channel);
    Ref<Worker>::Adopt(new Worker(this, channel))->Run();
}

thread::Thread* NCHost::HandleChannel(io::INKChannel* channel) {
    base::CheckNotNull(channel);
    // Pre-increment, so the first connection of the process is numbered 1.
    const int32_t number = ++g_connectionCounter;
    // The thread holds the worker through its runnable, so the channel closes only after the
    // thread has served it and let go of it.
    auto worker = Ref<Worker>::Adopt(new Worker(this, channel));
    // The lambda holds its own copy of the worker reference, which keeps the worker alive after
    // this function returns.
    const Ref<thread::INKRunnable> runnable = thread::CreateRunnable([worker]() { worker->Run(); });
    return thread::StartThreadAutoreleased(
        runnable.get(), data::FormatString("NCHost[%@ - %d]", delegate_->Description(), number), 0);
}

// Retains both the host and the server inside the lambda, so the accept loop can keep using them
// even after the caller lets go of its references.
thread::Thread* NCHost::HandleServer(io::INKChannelServer* server) {
    base::CheckNotNull(server);
    auto host = Ref<NCHost>::RetainOf(this);
    auto held = Ref<io::INKChannelServer>::RetainOf(server);
    const Ref<thread::INKRunnable> runnable =
        thread::CreateRunnable([host, held]() { AcceptConnections(host.get(), held.get()); });
    return thread::StartThreadAutoreleased(
        runnable.get(), data::FormatString("NCHost[%@ - %@]", delegate_->Description(), server), 0);
}

// The other channels are started first so they run while element 0 is served here. The inner pool
// frees the autoreleased thread objects before WaitAll blocks until every worker, those threads'
// included, is gone.
void NCHost::ServeAll(const data::INKList* channels) {
    base::CheckNotNull(channels);
    {
        base::AutoReleaseScope pool;
        // Starts at 1 because element 0 is served on the calling thread below.
        for (int32_t i = 1; i < channels->Count(); ++i) {
            HandleChannel(base::CastTo<io::INKChannel>(channels->Get(i)));
        }
        Serve(base::CastTo<io::INKChannel>(channels->Get(0)));
    }
    WaitAll();
}

// A ping is answered with the request's result map left as it was; only other names reach the
// delegate. NKAbort is rethrown so that it ends the connection in Worker::Run instead of becoming
// an error reply.
void NCHost::HandleRequest(IRequest* request) {
    static data::INKString* const ping = data::MakeLiteral("NCOMM_PING");
    try {
        if (!request->Name()->Equals(ping)) {
            delegate_->HandleRequest(request);
        }
    } catch (const base::NKAbort&) {
        throw;
    } catch (const base::INKException& exception) {
        request->SetError(exception);
    }
}

// Adopt takes over the reference that new creates; the NCHost constructor retains the delegate.
Ref<NCHost> CreateHost(INCHost::IDelegate* delegate) {
    base::CheckNotNull(delegate);
    return Ref<NCHost>::Adopt(new NCHost(delegate));
}

} // namespace nkfoundation::ncomm
