// Mending the end of a log file after a writer died while it held the file's lock.
#pragma once

#include <string>

namespace vell {

// Ends a line that a writer killed half-way left unfinished, so that the next line starts on a
// line of its own: in a UTF-16 file (known by its byte-order mark) a trailing odd byte is
// dropped first; then, when the file holds more than its mark and does not end with CR LF in
// its own encoding, that line end is appended. `appendDescriptor` is the caller's descriptor of
// the file at `path`, which it holds the lock of; a file at `path` that is not that file is
// left alone. Answers whether the file now ends where a line may start.
bool endTornLine(const std::string& path, int appendDescriptor);

} // namespace vell
