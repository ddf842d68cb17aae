#include "Transport/InterAppStream.h"

#include "VoObjects/Specifier.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace VoObjects::Hopline {

namespace {

// Instances tried after the plain name: at most nine streams per user and endpoint name.
constexpr int kLastInstance = 8;

constexpr const char* kDefaultSharedName = "interappstream-1.0";

using Clock = std::chrono::steady_clock;

// Set by init and cleared by terminate; every user holds a share for as long as it uses the
// stream, so a second init or a terminate never frees it under a sending thread.
std::shared_ptr<InterAppStream> shared;
// The name the shared stream was asked for; its free instances replace a retired stream.
SoString sharedRequestedName;
// The last stream retired after a request through it went unanswered: it keeps its name, so
// that a late reply lands there and nowhere else, until `retiredUntil`.
std::shared_ptr<InterAppStream> retired;
Clock::time_point retiredUntil;
std::mutex sharedGuard;

// Replaces the shared stream; the old one and the retired one go with the returned shares,
// freed outside the guard when nobody else uses them.
std::pair<std::shared_ptr<InterAppStream>, std::shared_ptr<InterAppStream>>
replaceShared(std::shared_ptr<InterAppStream> stream, const SoString& requestedName) {
    std::lock_guard<std::mutex> guard(sharedGuard);
    sharedRequestedName = requestedName;
    return {std::exchange(shared, std::move(stream)), std::exchange(retired, nullptr)};
}

InterAppStream* openedOrNull(InterAppStream* stream) {
    if (stream->isOpen()) {
        return stream;
    }
    delete stream;
    return nullptr;
}

} // namespace

InterAppStream* createStream(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    if (InterAppStream* stream = openedOrNull(new InterAppStream(name, false))) {
        return stream;
    }
    Specifier specifier(name, false);
    if (!specifier.instance().isEmpty()) {
        return nullptr;
    }
    for (int i = 1; i <= kLastInstance; ++i) {
        SoString instance;
        instance.appendUnsigned(static_cast<uint32_t>(i));
        specifier.setInstance(instance.data());
        if (InterAppStream* stream = openedOrNull(new InterAppStream(specifier.data(), false))) {
            return stream;
        }
    }
    return nullptr;
}

std::shared_ptr<InterAppStream> sharedStream() {
    std::shared_ptr<InterAppStream> expired;
    std::lock_guard<std::mutex> guard(sharedGuard);
    if (retired != nullptr && Clock::now() >= retiredUntil) {
        expired = std::move(retired);
    }
    if (shared == nullptr) {
        sharedRequestedName.assign(kDefaultSharedName);
        shared.reset(createStream(kDefaultSharedName));
    }
    return shared;
}

void openPingStream(const char* ownSpecifier) {
    closeSharedStream();
    Specifier own(ownSpecifier, false);
    own.setSuffix("ping");
    replaceShared(std::shared_ptr<InterAppStream>(createStream(own.data())), own);
}

void closeSharedStream() {
    // Freed on return, outside the guard, when nobody else holds a share.
    replaceShared(nullptr, SoString());
}

bool retireSharedStream(const BaseInterAppStream& stream, std::chrono::seconds hold) {
    std::shared_ptr<InterAppStream> released;
    std::lock_guard<std::mutex> guard(sharedGuard);
    if (shared.get() != &stream) {
        return false;
    }
    // Opened while the current and the retired stream still hold their names, so the fresh
    // one takes neither.
    std::shared_ptr<InterAppStream> fresh(createStream(sharedRequestedName.data()));
    if (fresh == nullptr) {
        return false;
    }
    released = std::exchange(retired, std::exchange(shared, std::move(fresh)));
    retiredUntil = Clock::now() + hold;
    retired->markRetired();
    return true;
}

} // namespace VoObjects::Hopline
