/*
 * Maps core statuses and failed runs to process exit codes so that a failure never leaves as 0.
 */
#include "ExitCode.h"

int processExitCode(KitroStatus status) {
    const int lowBits = static_cast<int>(static_cast<unsigned>(status) & 0xFFu);
    if (status < 0 && lowBits == 0) {
        return 255;
    }
    return lowBits;
}

int failedRunExitCode(int exitCode) {
    return exitCode == 0 ? 255 : exitCode;
}
