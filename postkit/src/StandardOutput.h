// Writes the library's own notices to standard output, one flushed line each, so that they reach
// the console-output file in order even when the process ends abruptly.
#pragma once

#include <string>

namespace postkit {

void WriteStandardOutputLine(const std::string& sLine);

} // namespace postkit
