// How a KitroStatus leaves the process: a failure must never read as success.
#pragma once

#include "KitroStatus.h"

// A negative status leaves as its low 8 bits (-1 becomes 255), except that one whose low 8 bits
// are 0 leaves as 255; a success leaves as its low 8 bits, as the system would cut it.
int processExitCode(KitroStatus status);

// The exit code of a run that reported a failure on standard error (an option error, output that
// could not be written): such a run never leaves as success, so 0 becomes 255; any other code
// stands.
int failedRunExitCode(int exitCode);
