#include "Transport/InterAppStream.h"

#include "VoObjects/Specifier.h"

#include <atomic>
#include <mutex>

namespace VoObjects::Hopline {

namespace {

// Instances tried after the plain name: at most nine streams per user and endpoint name.
constexpr int kLastInstance = 8;

constexpr const char* kDefaultSharedName = "interappstream-1.0";

// Set by init before the pump thread exists and cleared by terminate after it has stopped;
// the mutex only keeps two first users before init from both making one.
std::atomic<InterAppStream*> shared{nullptr};
std::mutex sharedCreation;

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

InterAppStream* sharedStream() {
    if (InterAppStream* stream = shared.load(std::memory_order_acquire)) {
        return stream;
    }
    std::lock_guard<std::mutex> guard(sharedCreation);
    if (shared.load(std::memory_order_acquire) == nullptr) {
        shared.store(createStream(kDefaultSharedName), std::memory_order_release);
    }
    return shared.load(std::memory_order_acquire);
}

void openPingStream(const char* ownSpecifier) {
    closeSharedStream();
    Specifier own(ownSpecifier, false);
    own.setSuffix("ping");
    std::lock_guard<std::mutex> guard(sharedCreation);
    shared.store(createStream(own.data()), std::memory_order_release);
}

void closeSharedStream() {
    std::lock_guard<std::mutex> guard(sharedCreation);
    delete shared.exchange(nullptr, std::memory_order_acq_rel);
}

} // namespace VoObjects::Hopline
