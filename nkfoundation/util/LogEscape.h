// Outside text made safe for a line-based log: control characters become visible escapes, so
// a path or name holding a line feed can never start a forged line.
#pragma once

#include <string>
#include <string_view>

namespace nkfoundation::util {

// The text with line feed written as "\n", carriage return as "\r" and every other control
// character (C0, DEL and the two-byte UTF-8 forms of C1) as "\xNN" per byte; all else as is.
std::string EscapeControlCharacters(std::string_view text);

} // namespace nkfoundation::util
