// The process's shared stream and the streams kept open for the replies owed on them.
#include "Transport/InterAppStream.h"
#include "Transport/OwedReplies.h"

#include "VoObjects/Specifier.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kDefaultSharedName = "interappstream-1.0";

// Set by init and cleared by terminate; every user holds a share for as long as it uses the
// stream, so a second init or a terminate never frees it under a sending thread.
std::shared_ptr<InterAppStream> shared;
// The name the shared stream was asked for; its free instances replace a retired stream.
SoString sharedRequestedName;
// Each entry keeps its stream, and so its name, open.
std::vector<OwedReply> owed;
std::mutex sharedGuard;

// What the guard's holder lets go of: freed after the guard is released, where the last share
// of a stream closes its mailslot.
using Released = std::vector<std::shared_ptr<InterAppStream>>;

bool isOwedOn(const BaseInterAppStream& stream) {
    return std::any_of(owed.begin(), owed.end(),
                       [&](const OwedReply& reply) { return reply.stream.get() == &stream; });
}

// Replaces a shared stream that is owed replies by a fresh one, when a name is free. Opened
// while the owed streams still hold their names, so the fresh one takes none of them.
void retireOwedShared() {
    if (shared == nullptr || !isOwedOn(*shared)) {
        return;
    }
    if (InterAppStream* fresh = createStream(sharedRequestedName.data())) {
        shared.reset(fresh);
    }
}

void replaceShared(std::shared_ptr<InterAppStream> stream, const SoString& requestedName) {
    Released released;
    std::lock_guard<std::mutex> guard(sharedGuard);
    sharedRequestedName = requestedName;
    released.push_back(std::exchange(shared, std::move(stream)));
    for (OwedReply& reply : owed) {
        released.push_back(std::move(reply.stream));
    }
    owed.clear();
}

} // namespace

std::shared_ptr<InterAppStream> sharedStream() {
    std::lock_guard<std::mutex> guard(sharedGuard);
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
    replaceShared(nullptr, SoString());
}

void noteOwedReplies(const std::shared_ptr<InterAppStream>& stream,
                     const std::vector<SoString>& targets) {
    if (stream == nullptr || targets.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(sharedGuard);
    for (const SoString& target : targets) {
        owed.push_back({stream, target});
    }
    retireOwedShared();
}

std::vector<OwedReply> owedReplies() {
    std::lock_guard<std::mutex> guard(sharedGuard);
    return owed;
}

void settleOwedReplies(std::vector<OwedReply> arrived, const std::vector<SoString>& gone) {
    Released released;
    {
        std::lock_guard<std::mutex> guard(sharedGuard);
        for (const OwedReply& reply : arrived) {
            const auto paid = std::find_if(owed.begin(), owed.end(), [&](const OwedReply& entry) {
                return entry.stream == reply.stream &&
                       isSameEndpointName(entry.target, reply.target);
            });
            if (paid != owed.end()) {
                released.push_back(std::move(paid->stream));
                owed.erase(paid);
            }
        }
        const auto isGone = [&](const OwedReply& entry) {
            return std::any_of(gone.begin(), gone.end(), [&](const SoString& target) {
                return isSameEndpointName(entry.target, target);
            });
        };
        for (auto entry = owed.begin(); entry != owed.end();) {
            if (isGone(*entry)) {
                released.push_back(std::move(entry->stream));
                entry = owed.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    arrived.clear();
    // The streams owed nothing more close here, so that their names are free again for the
    // fresh stream that may take the place of a shared one still owed.
    released.clear();
    std::lock_guard<std::mutex> guard(sharedGuard);
    retireOwedShared();
}

bool owesReply(const SoString& target) {
    std::lock_guard<std::mutex> guard(sharedGuard);
    return std::any_of(owed.begin(), owed.end(), [&](const OwedReply& reply) {
        return isSameEndpointName(reply.target, target);
    });
}

bool isClean(const BaseInterAppStream& stream) {
    std::lock_guard<std::mutex> guard(sharedGuard);
    return shared.get() == &stream && !isOwedOn(stream);
}

} // namespace VoObjects::Hopline
