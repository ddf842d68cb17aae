// CopyFile's work once both paths are trimmed and absolute: the whole copy is built beside the
// destination under a temporary name, and only when it is complete does it take the
// destination's place (a file renamed over a file; anything else exchanged with the old entry,
// which is then removed), so a failed copy leaves the old destination as it was.
#pragma once

#include "KitroStatus.h"
#include "PeerIdentity.h"

#include <string>

class PathPolicy;

KitroStatus CopyReplacing(const PathPolicy& policy, const std::string& source,
                          const std::string& destination, const PeerIdentity& asker);
