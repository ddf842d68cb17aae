// Log lines of the identity sign-in: written to the tool's log only, never to the console, and
// built only when the facade would write them.
#pragma once

#include "CoreLibLog.h"

#include <string>

namespace selvra_log {

// Writes `message` at a facade level (CoreLibLog::kError, kWarning, kInfo or kDebug).
void write(int facadeLevel, const char* message);
// The same with "%d" in `format` replaced by `number`.
void write(int facadeLevel, const char* format, int number);

} // namespace selvra_log
