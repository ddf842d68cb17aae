#include "Context/HoplineContext.h"

#include "Context/HoplineLibrary.h"
#include "Context/HoplineSetup.h"
#include "Directory/ProcessConnector.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/HoplineThread.h"
#include "LibraryState.h"
#include "VoObjects/Specifier.h"

#include <algorithm>
#include <string>

namespace VoObjects {

using Hopline::Endpoint;

namespace {

// Set while this thread normalises a context's own specifier.
thread_local bool normalisingOwnSpecifier = false;

struct OwnSpecifierNormalising {
    OwnSpecifierNormalising() { normalisingOwnSpecifier = true; }
    ~OwnSpecifierNormalising() { normalisingOwnSpecifier = false; }
};

} // namespace

HoplineContext::HoplineContext(const char* ownSpecifier)
    : nextSerial_(Hopline::state::lastSerial.load()),
      builtFor_(ownSpecifier != nullptr ? ownSpecifier : "") {
    // The thread is built outside the context's lock: a pass holds the thread's lock and then
    // takes the context's, so the context's lock never comes first.
    auto* thread = new HoplineThread(this, ownSpecifier);
    {
        ObjectLock guard(*this);
        thread_ = thread;
    }
    thread->start();
}

HoplineContext::~HoplineContext() {
    // The pump thread's pass takes this context's lock, so it is stopped without holding it.
    if (thread_ != nullptr && thread_->stop()) {
        delete thread_;
    }
    thread_ = nullptr;
    HoplineContext* self = this;
    if (Hopline::state::current.compare_exchange_strong(self, nullptr)) {
        Hopline::setCurrentEndpointContext(nullptr);
    }
    ObjectLock guard(*this);
    for (int32_t i = endpoints_.count() - 1; i >= 0; --i) {
        delete endpoints_.removeAt(i);
    }
    main_ = nullptr;
}

int32_t HoplineContext::nextSerial() {
    ObjectLock guard(*this);
    Hopline::state::lastSerial.store(nextSerial_);
    return nextSerial_++;
}

int32_t HoplineContext::peekSerial() {
    ObjectLock guard(*this);
    return nextSerial_;
}

int32_t HoplineContext::endpointCount() {
    ObjectLock guard(*this);
    return endpoints_.count();
}

Endpoint* HoplineContext::endpointAt(int32_t index) {
    ObjectLock guard(*this);
    return index >= 0 && index < endpoints_.count() ? endpoints_.Get(index) : nullptr;
}

Endpoint* HoplineContext::mainEndpoint() {
    ObjectLock guard(*this);
    return main_;
}

HoplineThread* HoplineContext::thread() {
    ObjectLock guard(*this);
    return thread_;
}

SoString HoplineContext::ownSpecifier() {
    Hopline::Endpoint* main = mainEndpoint();
    if (main != nullptr) {
        Hopline::Specifier own(main->name(), false);
        own.setSuffix("");
        return SoString(own);
    }
    if (thread_ == nullptr) {
        return SoString();
    }
    // The thread's name is read outside the context's lock: the thread's lock comes first.
    const SoString name = thread_->threadName();
    Hopline::Specifier own(name.isEmpty() ? builtFor_ : name, false);
    // Normalising asks for the caller's own specifier (its group, whether a target is the
    // caller itself). Those questions, asked on this thread while the normalising runs, get the
    // name as it stands instead of starting another normalising of it.
    if (!name.isEmpty() && !normalisingOwnSpecifier) {
        const OwnSpecifierNormalising scope;
        own.normalize(true);
    }
    own.setSuffix("");
    return SoString(own);
}

bool HoplineContext::isSetupRunning() {
    return Hopline::isSetupRunning();
}

bool HoplineContext::launch(const SoString& target, const SoString& parameters) {
    return Hopline::launch(target.data(), parameters.data(), 0, this);
}

bool HoplineContext::pump(int32_t flags) {
    return Hopline::pump(flags, this);
}

Hopline::HoplineConnector* HoplineContext::connector() {
    return Hopline::theConnector();
}

bool HoplineContext::isLogging() {
    ObjectLock guard(*this);
    return logging_;
}

Endpoint* HoplineContext::registerEndpoint(const char* suffix) {
    std::string name = ownSpecifier().data();
    name += '#';
    name += suffix != nullptr ? suffix : "";
    auto* endpoint = new Endpoint(nullptr, name.c_str());
    ObjectLock guard(*this);
    endpoints_.push(endpoint);
    if (main_ == nullptr) {
        main_ = endpoint;
    }
    return endpoint;
}

void HoplineContext::adopt(HoplineContext& other) {
    ObjectLock guard(*this);
    ObjectLock otherGuard(other);
    nextSerial_ = std::max(nextSerial_, other.nextSerial_);
    while (other.endpoints_.count() > 0) {
        Endpoint* endpoint = other.endpoints_.removeAt(0);
        bool held = false;
        for (int32_t i = 0; i < endpoints_.count(); ++i) {
            held = held || endpoints_.Get(i) == endpoint;
        }
        if (!held) {
            endpoints_.push(endpoint);
        }
    }
    if (other.main_ != nullptr) {
        main_ = other.main_;
    }
    other.main_ = nullptr;
}

} // namespace VoObjects
