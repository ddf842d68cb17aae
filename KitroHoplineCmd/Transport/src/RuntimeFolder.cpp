#include "RuntimeFolder.h"

#include "platform/KnownFolders.h"

#include <atomic>
#include <cstdio>

namespace VoObjects::Hopline {

namespace {

// Without its folder no stream opens and no message goes anywhere; a folder made first by
// someone else would otherwise turn messaging off without a word. Said once per process.
void reportRefusedFolder() {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) {
        return;
    }
    const std::string refusal = platform::runtimeFolderRefusal();
    if (!refusal.empty()) {
        std::fprintf(stderr, "Messaging is off: %s.\n", refusal.c_str());
    }
}

} // namespace

std::string runtimeFolder() {
    std::string folder = platform::runtimeFolder();
    if (folder.empty()) {
        reportRefusedFolder();
    }
    return folder;
}

} // namespace VoObjects::Hopline
