#include "NolvElevateServer.h"

#include "CommandRegistry.h"
#include "FileSystemFunctions.h"
#include "PathPolicy.h"
#include "RefusedPeerLog.h"
#include "ServiceInstance.h"
#include "ServiceLogger.h"

#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/AcceptLoop.h>
#include <nkfoundation/ncomm/NCHost.h>
#include <nkfoundation/thread/Runnable.h>
#include <nkfoundation/thread/Thread.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace nkfoundation;

namespace {

// The pipe's name; its socket is "<name>.socket" in the socket folder.
constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";

// Process-wide state, made by the main thread before the accept thread starts and only read
// afterwards; it lives until the process exits.
struct ServiceState {
    std::unique_ptr<PathPolicy> policy;
    CommandRegistry registry;
    Ref<io::WinPipeServer> server;
    Ref<ncomm::NCHost> host;
    Ref<thread::Thread> acceptThread;
    // Used by the accept thread alone, which hears of refused clients and of those beyond
    // their user's share.
    RefusedPeerLog refusedPeers;
};

ServiceState& State() {
    static ServiceState* state = new ServiceState();
    return *state;
}

// Ends only when StopServer closes the pipe server; failed accepts are logged and retried. A
// client user's connection beyond its share of the bound leaves the same line as a refused peer.
void AcceptLoop() {
    ServiceState& state = State();
    ncomm::AcceptConnections(
        state.host.get(), state.server.get(),
        [&state](const platform::PeerCredentials& peer) { state.refusedPeers.Record(peer); });
}

} // namespace

bool StartServer(const ServiceSettings& settings, const QuitChannel& quit) {
    ServiceState& state = State();
    InitServiceLogger(settings.logDirectory);

    base::AutoReleaseScope pool;
    try {
        state.server = io::CreatePipeServer(
            data::MakeLiteral(kPipeName), settings.socketDirectory,
            platform::PeerPolicy::rootAndUser(settings.clientUser),
            [&state](const platform::PeerCredentials& peer) { state.refusedPeers.Record(peer); });
    } catch (const base::INKException& exception) {
        SayOnStandardError(exception.Message()->UTF8String());
        return false;
    }
    state.policy = MakeServicePathPolicy(settings);
    StartFileOperations(*state.policy, settings.socketDirectory);
    state.registry = BuildCommandRegistry(*state.policy, [&quit] { quit.Signal(); });
    auto delegate = Ref<Delegate>::Adopt(new Delegate(state.registry));
    state.host = ncomm::CreateHost(delegate.get());
    LogServiceDebug("Server initialized", __FILE__, __LINE__);
    return true;
}

void StartAcceptThread() {
    base::AutoReleaseScope pool;
    const Ref<thread::INKRunnable> runnable = thread::CreateRunnable(AcceptLoop);
    State().acceptThread = Ref<thread::Thread>::RetainOf(thread::StartNamedThread(runnable.get()));
}

void StopServer() {
    ShutdownServiceLogger();
    State().server->Close();
    State().acceptThread = nullptr;
}

int main() {
    // A client that leaves while its reply is written must not end the service.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> warnings;
    ServiceSettings settings;
    try {
        settings = LoadServiceSettings(warnings);
    } catch (const SettingsRefused& refused) {
        SayOnStandardError(refused.what());
        return 1;
    }
    for (const std::string& warning : warnings) {
        SayOnStandardError(warning);
    }

    ::mkdir(settings.socketDirectory.c_str(), 0755);
    SingleInstanceLock instance;
    if (const std::error_code error = instance.Acquire(settings.socketDirectory)) {
        if (error == std::errc::operation_would_block) {
            std::fputs("Kitro Escalated Server is running, just return!", stdout);
            std::fflush(stdout);
            return 7;
        }
        SayOnStandardError("cannot lock " + instance.Path() + ": " + error.message());
        return 1;
    }

    QuitChannel quit;
    if (!StartServer(settings, quit)) {
        return 1;
    }
    StartAcceptThread();
    quit.Wait();
    StopServer();

    // Connections still being served end with the process; nothing waits for them, and no
    // static object is destroyed under their feet.
    std::fflush(nullptr);
    ::_exit(0);
}
