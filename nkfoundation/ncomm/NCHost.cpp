#include "nkfoundation/ncomm/NCHost.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/ServingThread.h"
#include "nkfoundation/ncomm/Worker.h"
#include "nkfoundation/util/Log.h"

#include <atomic>

namespace nkfoundation::ncomm {

namespace {

// Numbers the connection threads of all hosts of the process.
std::atomic<int32_t> g_connectionCounter{0};

} // namespace

data::INKString* INCHost::IDelegate::Description() const {
    return ClassName(this);
}

void INCHost::IDelegate::OnError(const base::INKException& exception) {
    if (dynamic_cast<const io::NKEndOfFile*>(&exception) != nullptr) {
        return;
    }
    util::LogError("NComm error in thread \"%@\"", CurrentThreadName());
    exception.Log(util::kLogError);
}

NCHost::NCHost(IDelegate* delegate) : delegate_(Retain(delegate)) {}

NCHost::~NCHost() {
    Release(delegate_);
}

void NCHost::WorkerCreated() {
    std::lock_guard<std::mutex> lock(workersMutex_);
    ++workers_;
}

void NCHost::WorkerDestroyed() {
    std::lock_guard<std::mutex> lock(workersMutex_);
    if (--workers_ == 0) {
        workersGone_.notify_all();
    }
}

int32_t NCHost::ActiveWorkers() {
    std::lock_guard<std::mutex> lock(workersMutex_);
    return workers_;
}

void NCHost::WaitAll() {
    std::unique_lock<std::mutex> lock(workersMutex_);
    workersGone_.wait(lock, [this] { return workers_ <= 0; });
}

void NCHost::Serve(io::INKChannel* channel) {
    base::CheckNotNull(channel);
    Ref<Worker>::Adopt(new Worker(this, channel))->Run();
}

void NCHost::HandleChannel(io::INKChannel* channel) {
    base::CheckNotNull(channel);
    const int32_t number = ++g_connectionCounter;
    // The thread holds the worker; the channel closes only after the thread has served it.
    auto worker = Ref<Worker>::Adopt(new Worker(this, channel));
    StartServingThread(data::FormatString("NCHost[%@ - %d]", delegate_->Description(), number),
                       [worker]() mutable {
                           Ref<Worker> held = std::move(worker);
                           held->Run();
                       });
}

void NCHost::HandleServer(io::INKChannelServer* server) {
    base::CheckNotNull(server);
    auto host = Ref<NCHost>::RetainOf(this);
    auto held = Ref<io::INKChannelServer>::RetainOf(server);
    StartServingThread(data::FormatString("NCHost[%@ - %@]", delegate_->Description(), server),
                       [host, held]() {
                           while (held->IsOpen()) {
                               base::AutoReleaseScope pool;
                               try {
                                   host->HandleChannel(held->Accept());
                               } catch (const base::INKException& exception) {
                                   if (held->IsOpen()) {
                                       exception.Log(util::kLogError);
                                   }
                               }
                           }
                       });
}

void NCHost::ServeAll(const data::INKList* channels) {
    base::CheckNotNull(channels);
    {
        base::AutoReleaseScope pool;
        for (int32_t i = 1; i < channels->Count(); ++i) {
            HandleChannel(base::CastTo<io::INKChannel>(channels->Get(i)));
        }
        Serve(base::CastTo<io::INKChannel>(channels->Get(0)));
    }
    WaitAll();
}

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

Ref<NCHost> CreateHost(INCHost::IDelegate* delegate) {
    base::CheckNotNull(delegate);
    return Ref<NCHost>::Adopt(new NCHost(delegate));
}

} // namespace nkfoundation::ncomm
