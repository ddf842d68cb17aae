// The process's shared stream.
#include "Transport/InterAppStream.h"

#include "VoObjects/Specifier.h"

#include <mutex>
#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kDefaultSharedName = "interappstream-1.0";

struct SharedStreamSlot {
    std::mutex guard;
    // Set by init and cleared by terminate; every user holds a share for as long as it uses the
    // stream, so a second init or a terminate never frees it under a sending thread.
    std::shared_ptr<InterAppStream> stream;
    // The name the shared stream was asked for; its free instances serve as further streams.
    SoString requestedName;
};

SharedStreamSlot& slot() {
    static SharedStreamSlot shared;
    return shared;
}

void replaceShared(std::shared_ptr<InterAppStream> stream, const SoString& requestedName) {
    SharedStreamSlot& shared = slot();
    std::shared_ptr<InterAppStream> old;
    std::lock_guard<std::mutex> guard(shared.guard);
    shared.requestedName = requestedName;
    // Let go of after the guard: the last share closes the mailslot.
    old = std::exchange(shared.stream, std::move(stream));
}

} // namespace

std::shared_ptr<InterAppStream> sharedStream() {
    SharedStreamSlot& shared = slot();
    std::lock_guard<std::mutex> guard(shared.guard);
    if (shared.stream == nullptr) {
        shared.requestedName.assign(kDefaultSharedName);
        shared.stream.reset(createStream(kDefaultSharedName));
    }
    return shared.stream;
}

void openPingStream(const char* ownSpecifier) {
    closeSharedStream();
    Specifier own(ownSpecifier, false);
    own.setSuffix("ping");
    replaceShared(std::shared_ptr<InterAppStream>(createStream(own.data())), own);
}

void closeSharedStream() {
    replaceShared(nullptr, SoString());
}

std::unique_ptr<InterAppStream> createFurtherReplyStream() {
    SoString name;
    {
        SharedStreamSlot& shared = slot();
        std::lock_guard<std::mutex> guard(shared.guard);
        name = shared.requestedName;
    }
    return std::unique_ptr<InterAppStream>(name.isEmpty() ? nullptr : createStream(name.data()));
}

} // namespace VoObjects::Hopline
