// Writes the library's own notices to standard output (the console-output file once the script
// interface has moved the standard streams there), one flushed line each, so that they reach it
// in order even when the process ends abruptly.
#pragma once

#include <string>

namespace postkit {

// Writes one line and flushes it. Never raises SIGPIPE: once a pipe at standard output has lost
// its reader, nothing more is written there, and the log says so in one line.
void WriteStandardOutputLine(const std::string& sLine);

// Standard output was moved to a newly opened file: writing there starts again.
void ResumeStandardOutput();

} // namespace postkit
