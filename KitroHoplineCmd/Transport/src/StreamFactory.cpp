#include "Transport/InterAppStream.h"

#include "VoObjects/Specifier.h"

#include <mutex>
#include <utility>

namespace VoObjects::Hopline {

namespace {

// Instances tried after the plain name: at most nine streams per user and endpoint name.
constexpr int kLastInstance = 8;

constexpr const char* kDefaultSharedName = "interappstream-1.0";

// Set by init and cleared by terminate; every user holds a share for as long as it uses the
// stream, so a second init or a terminate never frees it under a sending thread.
std::shared_ptr<InterAppStream> shared;
std::mutex sharedGuard;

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
    std::lock_guard<std::mutex> guard(sharedGuard);
    if (shared == nullptr) {
        shared.reset(createStream(kDefaultSharedName));
    }
    return shared;
}

void openPingStream(const char* ownSpecifier) {
    closeSharedStream();
    Specifier own(ownSpecifier, false);
    own.setSuffix("ping");
    std::shared_ptr<InterAppStream> ping(createStream(own.data()));
    std::lock_guard<std::mutex> guard(sharedGuard);
    shared = std::move(ping);
}

void closeSharedStream() {
    std::shared_ptr<InterAppStream> released;
    {
        std::lock_guard<std::mutex> guard(sharedGuard);
        released = std::move(shared);
    }
    // Freed here, outside the guard, when nobody else holds a share.
}

} // namespace VoObjects::Hopline
