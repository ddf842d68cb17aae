// The calling thread's log capture, shared by the capture itself and ILogger::Log.
#pragma once

#include "postkit/LogCapture.h"

namespace postkit {

// Where the calling thread's log lines go instead of the log: null when it captures none.
ThreadLogCapture*& CaptureOfThisThread();

} // namespace postkit
