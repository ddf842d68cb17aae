// The hand-over of one notice from the standard-output writer to the log: standard output's
// reader has gone, and the log is where that can still be said.
#pragma once

namespace postkit {

// The signature of the writer that found standard output's reader gone, once; null when there is
// nothing (more) to say.
const char* TakeStandardOutputStopNotice();

// Writes the notice to the log now, unless this thread is inside a log call already, which then
// writes it as it ends. Implemented by the logger.
void WriteStandardOutputStopNotice();

} // namespace postkit
