// CopyFile's work once both paths are trimmed and absolute: the copy is built beside the
// destination under a temporary name and renamed into place, so a file destination holds either
// its old or its new content, never a part.
#pragma once

#include "KitroStatus.h"

#include <string>

class PathPolicy;

KitroStatus CopyReplacing(const PathPolicy& policy, const std::string& source,
                          const std::string& destination);
