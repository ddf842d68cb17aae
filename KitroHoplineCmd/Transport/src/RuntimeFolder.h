// The user's run-time folder, where the mailslots live.
#pragma once

#include <string>

namespace VoObjects::Hopline {

// $XDG_RUNTIME_DIR when set, else ${TMPDIR:-/tmp}/orvex-<uid>, created private to the user when
// missing; variables that hold no absolute path count as unset. The mailslot layer checks before
// each use that the folder is private.
std::string runtimeFolder();

} // namespace VoObjects::Hopline
