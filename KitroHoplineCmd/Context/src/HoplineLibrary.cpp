/*
 * Provides the process-wide entry points of the library. init wires the services, ids, ping stream
 * and connector, then sets up the context either here or on a set-up thread. terminate drops the
 * current context and releases those pieces in reverse order. pump, sendCommand and launch act on
 * a given context or on the current one. currentContext is the gate that may block until set-up
 * has ended. Shared state such as the current context, the last refresh time and the wait-once
 * flag lives in `state`.
 */
#include "Context/HoplineLibrary.h"

#include "Context/ContextServices.h"
#include "Context/HoplineContext.h"
#include "Context/HoplineSetup.h"
#include "Directory/ProcessConnector.h"
#include "Endpoint/EchoRequest.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/HoplineThread.h"
#include "Hopline/MessageGlobals.h"
#include "LibraryState.h"
#include "Transport/InterAppStream.h"
#include "Transport/SendWait.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

#include <cstring>
#include <string>

namespace VoObjects::Hopline {

namespace {

// Across all pumps, the directory is refreshed at most once in this many seconds.
constexpr int64_t kRefreshIntervalSeconds = 60;
// launch refuses a target or parameters longer than these limits.
constexpr size_t kLongestTarget = 256;
constexpr size_t kLongestParameters = 65536;
// The "LAUNCHPARAMS:" status entry written by launch expires after this many seconds.
constexpr uint32_t kLaunchParametersLifeSeconds = 300;
// This target is always started without parameters; they wait in the status table.
constexpr const char* kTargetWithoutParameters = "dravik-8.0";

// Falling back to currentContext() may wait for set-up to end.
HoplineContext* contextOrCurrent(HoplineContext* context) {
    return context != nullptr ? context : currentContext();
}

} // namespace

ContextServices& contextServices() {
    // Never deleted: threads of a library that was not ended may still ask it at exit.
    static ContextServices* instance = new ContextServices();
    return *instance;
}

// Reads `state::current` directly instead of calling currentContext(), so it never waits for
// set-up. It gives empty text when there is no context.
SoString ContextServices::localInfo(const SoString& sections) {
    HoplineContext* context = state::current.load();
    return context != nullptr ? context->infoRecords(sections) : SoString();
}

// Services, ids, the stream and the connector are prepared on every call, before set-up, because
// set-up asks the connector. When a context already exists, it returns false and no second set-up
// starts.
bool init(const char* ownSpecifier, bool synchronous) {
    plugServices(&contextServices());
    initIds();
    openPingStream(ownSpecifier);
    ensureConnector(ownSpecifier);
    HoplineData::MessageGlobals::instance();
    if (state::current.load() != nullptr) {
        return false;
    }
    return synchronous ? setupSynchronously(ownSpecifier) : startSetupThread(ownSpecifier);
}

// Gives false when there is no context, or when another context became current while the old one
// was dropped; the shared pieces are then kept.
bool terminate() {
    if (currentContext() == nullptr) {
        return false;
    }
    setCurrentContext(nullptr);
    if (state::current.load() != nullptr) {
        return false;
    }
    HoplineData::MessageGlobals::release();
    releaseConnector();
    closeSharedStream();
    releaseIds();
    plugServices(nullptr);
    return true;
}

void stopThread() {
    HoplineContext* context = currentContext();
    if (HoplineThread* thread = context != nullptr ? context->thread() : nullptr) {
        thread->finish();
    }
}

// With no context given, it returns false while a set-up thread still runs, instead of blocking in
// currentContext(). For each endpoint, incoming work is drained first, then outgoing work. It
// returns true if anything moved.
bool pump(int32_t flags, HoplineContext* context) {
    if (context == nullptr) {
        if (isSetupRunning()) {
            return false;
        }
        context = currentContext();
        if (context == nullptr) {
            return false;
        }
    }
    const int64_t now = nowSeconds();
    const int64_t last = state::lastRefresh.load();
    // Example: with the last refresh at 1000, a pump at 1059 skips the refresh, and one at 1060
    // refreshes and stores 1060. A stored 0 means the first pump always refreshes.
    if (last == 0 || now - last >= kRefreshIntervalSeconds) {
        if (HoplineConnector* directory = theConnector()) {
            directory->refresh(false);
        }
        state::lastRefresh.store(now);
    }
    HoplineThread* thread = context->thread();
    if (thread != nullptr) {
        thread->setStatus("STATUS", "PUMPING");
    }
    // A peer that does not read can hold this pass up only so long, however many sends wait.
    const SendWaitBudget budget;
    bool worked = false;
    for (int32_t i = 0; i < context->endpointCount(); ++i) {
        Endpoint* endpoint = context->endpointAt(i);
        if (endpoint == nullptr) {
            continue;
        }
        while ((flags & kPumpIncoming) != 0 && endpoint->pumpEndpoint(-1, true)) {
            worked = true;
        }
        while ((flags & kPumpOutgoing) != 0 && endpoint->pumpOutgoing()) {
            worked = true;
        }
    }
    if (thread != nullptr) {
        thread->setStatus("STATUS", "IDLE");
    }
    return worked;
}

SoString sendCommand(const char* target, const char* command, int64_t timeoutSeconds,
                     const SoString* body) {
    HoplineContext* context = currentContext();
    HoplineThread* thread = context != nullptr ? context->thread() : nullptr;
    // With no current context or no pump thread, the result is an empty text.
    if (thread == nullptr) {
        return SoString();
    }
    return thread->sendCommand(echoTarget(target).data(), command, timeoutSeconds, body);
}

// Gives true without starting anything when the target already runs. It gives false for a bad
// target, a target served by one of the context's own endpoints, a missing connector, or a target
// with no path. The command line reads "-specifier W -nostartupscreen", then " -instance I" when
// an instance is set, then the parameters.
bool launch(const char* target, const char* parameters, int32_t hidden, HoplineContext* context) {
    const char* params = parameters != nullptr ? parameters : "";
    if (target == nullptr || std::strlen(target) > kLongestTarget ||
        std::strlen(params) > kLongestParameters) {
        return false;
    }
    context = contextOrCurrent(context);
    if (context == nullptr || context->mainEndpoint() == nullptr) {
        return false;
    }
    Specifier wanted(target, true);
    if (wanted.isEmpty() || context->findEndpoint(wanted) != nullptr) {
        return false;
    }
    wanted.setSuffix("");
    if (wanted.isRunning()) {
        return true;
    }
    HoplineConnector* directory = context->connector();
    if (directory == nullptr) {
        return false;
    }
    SoString path = directory->targetPath(wanted.data());
    if (path.isEmpty()) {
        Specifier withoutInstance(wanted);
        withoutInstance.setInstance("");
        // A target with no path of its own is looked up again without its instance.
        path = directory->targetPath(withoutInstance.data());
    }
    if (path.isEmpty()) {
        return false;
    }

    std::string commandLine = std::string("-specifier ") + wanted.data() + " -nostartupscreen";
    const SoString instance = wanted.instance();
    if (!instance.isEmpty()) {
        commandLine += std::string(" -instance ") + instance.data();
    }
    if (*params != '\0') {
        commandLine += std::string(" ") + params;
    }
    Specifier keyTarget(wanted.data(), false);
    keyTarget.setSuffix("");
    keyTarget.setInstance("");
    // Suffix and instance are removed, so every instance of a target shares one key.
    const std::string key = std::string("LAUNCHPARAMS:") + keyTarget.data();
    HoplineThread* thread = context->thread();
    if (thread != nullptr) {
        thread->setStatus(key.c_str(), commandLine.c_str());
        thread->setExpiry(key.c_str(), kLaunchParametersLifeSeconds);
    }
    // The full line has already been stored under the key; only the started process gets the empty
    // line.
    if (std::strstr(params, "-noparam") != nullptr || wanted == kTargetWithoutParameters) {
        commandLine.clear();
    }
    const bool started =
        directory->launchTarget(wanted.data(), SoString(commandLine.c_str()), hidden == 0, context);
    // A failed launch empties the entry at once instead of leaving it until it expires.
    if (!started && thread != nullptr) {
        thread->setStatus(key.c_str(), "");
    }
    return started;
}

int32_t targetCount() {
    HoplineConnector* directory = theConnector();
    return directory != nullptr ? directory->targetCount() : 0;
}

SoString targetSpecifier(int32_t index) {
    HoplineConnector* directory = theConnector();
    return directory != nullptr ? directory->targetSpecifier(index) : SoString();
}

SoString getOwnSpecifier() {
    HoplineContext* context = currentContext();
    return context != nullptr ? context->ownSpecifier() : SoString();
}

// The fast path needs a context and no pending wait-once. Otherwise the flag is cleared and set-up
// is awaited, so a set flag makes one call wait even when a context exists. The result may still
// be null.
HoplineContext* currentContext() {
    HoplineContext* context = state::current.load();
    if (context != nullptr && !state::waitOnce.load()) {
        return context;
    }
    state::waitOnce.store(false);
    waitForSetup();
    return state::current.load();
}

Endpoint* mainEndpoint(HoplineContext* context) {
    context = contextOrCurrent(context);
    return context != nullptr ? context->mainEndpoint() : nullptr;
}

} // namespace VoObjects::Hopline
