// The host's own standard output and error. The script-interface library takes over file
// descriptors 1 and 2 when it is initialised, so the host duplicates them first and writes all of
// its own output through the copies.
#pragma once

#include <cstdio>

namespace quillo_host {

// Duplicates standard output and standard error (close-on-exec); call once before loading the
// library. Falls back to the streams themselves when duplication fails.
void keepOwnStandardStreams();

FILE* hostOut();
FILE* hostErr();

} // namespace quillo_host
