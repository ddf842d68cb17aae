// The user's run-time folder, where the mailslots live.
#pragma once

#include <string>

namespace VoObjects::Hopline {

// The platform's private run-time folder (platform/KnownFolders.h), or empty when it is refused;
// the first refusal in a process is said on standard error, naming the folder and its owner.
std::string runtimeFolder();

} // namespace VoObjects::Hopline
