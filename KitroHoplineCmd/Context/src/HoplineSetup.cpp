#include "Context/HoplineSetup.h"

#include "Context/HoplineContext.h"
#include "Directory/ProcessConnector.h"
#include "Endpoint/HoplineThread.h"
#include "LibraryState.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace VoObjects {

namespace state = Hopline::state;

namespace {

constexpr const char* kSeparators = " =;\"':";
constexpr uint32_t kSetupPollMs = 10;

// The own specifier as the command line may change it: the first "-specifier" or "-instance"
// among the tokens (the last one excepted, which has no value) decides.
void applyCommandLine(Hopline::Specifier& own, const SoString& commandLine) {
    SoVector<SoString> tokens;
    const int32_t count = Hopline::tokenize(commandLine, tokens);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const SoString& token = *tokens.Get(i);
        if (token == "-specifier") {
            own = Hopline::Specifier(*tokens.Get(i + 1), false);
            break;
        }
        if (token == "-instance") {
            own.setInstance(tokens.Get(i + 1)->data());
            break;
        }
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        delete tokens.removeAt(i);
    }
}

} // namespace

HoplineSetupThread::HoplineSetupThread(const char* ownSpecifier)
    : ownSpecifier_(ownSpecifier != nullptr ? ownSpecifier : "") {
    std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
    if (state::setupThread == nullptr) {
        state::setupThread = this;
    }
}

HoplineSetupThread::~HoplineSetupThread() {
    std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
    if (state::setupThread == this) {
        state::setupThread = nullptr;
    }
}

void HoplineSetupThread::run() {
    ObjectLock guard(*this);
    {
        std::lock_guard<std::recursive_mutex> times(state::setupMutex);
        if (state::setupStartTime == 0) {
            state::setupStartTime = Hopline::nowMilliseconds();
        }
    }
    // Set-up counts as finished even when it ends by an exception, which Thread records.
    struct Finish {
        HoplineSetupThread& thread;
        ~Finish() {
            state::setupFinished = true;
            thread.done_ = true;
            Hopline::finishSetup();
        }
    } finish{*this};
    setup(ownSpecifier_.data(), result_);
}

void HoplineSetupThread::setup(const char* ownSpecifier, SoString& error) {
    error.assign("");
    if (Hopline::HoplineConnector* directory = Hopline::theConnector()) {
        directory->targetCount();
    }
    Hopline::Specifier own(ownSpecifier, true);
    if (own.isEmpty()) {
        error.assign("INVALIDSPEC");
        return;
    }
    SoString commandLine;
    Hopline::ownCommandLine(commandLine);
    if (!commandLine.isEmpty()) {
        applyCommandLine(own, commandLine);
    }
    auto* context = new HoplineContext(own.data());
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        state::setupContext = context;
    }
    Hopline::setCurrentContext(context);
    if (!commandLine.isEmpty()) {
        context->thread()->setStatus("LAUNCHPARAMS", commandLine.data());
    }
}

namespace Hopline {

void setCurrentContext(HoplineContext* context) {
    HoplineContext* old = state::current.load();
    if (old == context) {
        return;
    }
    if (old != nullptr && context != nullptr) {
        ObjectLock guard(*context);
        context->adopt(*old);
        state::lastSerial.store(context->peekSerial());
    }
    state::current.store(context);
    setCurrentEndpointContext(context);
    if (old != nullptr) {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        if (state::setupContext == old) {
            state::setupContext = nullptr;
        }
    }
    delete old;
}

bool setupSynchronously(const char* ownSpecifier) {
    if (state::setupFinished) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        if (state::setupStartTime == 0) {
            state::setupStartTime = nowMilliseconds();
        }
    }
    SoString error;
    HoplineSetupThread::setup(ownSpecifier, error);
    state::setupFinished = true;
    finishSetup();
    return error.isEmpty();
}

bool startSetupThread(const char* ownSpecifier) {
    if (state::setupFinished) {
        return false;
    }
    auto* thread = new HoplineSetupThread(ownSpecifier);
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        state::setupThread = thread;
    }
    thread->start();
    return true;
}

namespace {

// Waits for `thread` to finish its body, joins it and frees it when it is done. Only the one
// waiter that claimed the reaping calls this.
void reapSetupThread(HoplineSetupThread* thread) {
    // A thread that could not be created never runs its body, and a join would only wait.
    while (!thread->isDone() && !thread->isRunning() && thread->status() != Thread::kNotCreated) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSetupPollMs));
    }
    if (thread->status() == Thread::kNotCreated || !thread->join() || !thread->isDone()) {
        return;
    }
    bool forgotten = false;
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        forgotten = state::setupThread == thread;
        if (forgotten) {
            state::setupThread = nullptr;
        }
    }
    // Deleted outside the set-up lock, which the thread's body takes inside its own lock.
    if (forgotten) {
        delete thread;
    }
}

} // namespace

bool waitForSetup() {
    HoplineSetupThread* thread = nullptr;
    bool report = false;
    {
        std::unique_lock<std::recursive_mutex> guard(state::setupMutex);
        thread = state::setupThread;
        if (state::waitTime == 0) {
            if (!state::setupFinished && thread == nullptr) {
                return true;
            }
            state::waitTime = nowMilliseconds();
            report = true;
        }
        // Several threads may ask at once: the first one joins and frees the set-up thread,
        // the others wait until it has, since the thread must not be touched once freed.
        if (thread != nullptr && state::setupReaping) {
            state::setupReaped.wait(guard, [] { return !state::setupReaping; });
            thread = nullptr;
        } else if (thread != nullptr) {
            state::setupReaping = true;
        }
    }
    if (report) {
        reportSetupTime();
    }
    if (thread == nullptr) {
        return true;
    }
    reapSetupThread(thread);
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        state::setupReaping = false;
    }
    state::setupReaped.notify_all();
    return true;
}

bool isSetupRunning() {
    std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
    return state::setupThread != nullptr && !state::setupThread->isDone();
}

void finishSetup() {
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        if (state::setupEndTime == 0) {
            state::setupEndTime = nowMilliseconds();
        }
    }
    reportSetupTime();
}

void reportSetupTime() {
    // The text is made under the set-up lock and handed to the pump thread after it: a pass of
    // that thread holds the thread's lock and may ask whether set-up runs.
    HoplineContext* context = nullptr;
    SoString text("thread=");
    {
        std::lock_guard<std::recursive_mutex> guard(state::setupMutex);
        if (state::setupEndTime == 0 || state::setupContext == nullptr) {
            return;
        }
        context = state::setupContext;
        const double wait = state::waitTime - state::setupEndTime;
        text.appendRounded(state::setupEndTime - state::setupStartTime);
        text.append("ms, ");
        if (state::waitTime == 0) {
            text.append("(synchronous setup)");
        } else if (wait >= 0) {
            text.append("left=");
            text.appendRounded(wait);
            text.append("ms");
        } else {
            text.append("lost=");
            text.appendRounded(state::setupEndTime - state::waitTime);
            text.append("ms");
        }
    }
    if (HoplineThread* thread = context->thread()) {
        thread->setStatus("SETUPTIME", text.data());
    }
}

int32_t tokenize(const SoString& text, SoVector<SoString>& tokens) {
    const char* position = text.data();
    while (*position != '\0') {
        const size_t separators = std::strspn(position, kSeparators);
        position += separators;
        const size_t length = std::strcspn(position, kSeparators);
        if (length > 0) {
            tokens.push(new SoString(position, static_cast<int32_t>(length)));
        }
        position += length;
    }
    return tokens.count();
}

} // namespace Hopline
} // namespace VoObjects
