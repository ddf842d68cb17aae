// Turns a call's format and arguments into its message text, cut to the size of the formatting
// buffer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace vell {

// Formatting buffers hold this many bytes (narrow) or characters (wide), terminator included.
constexpr std::size_t kMessageBufferSize = 4096;

// printf-style formatting of UTF-8 text; null `arguments` takes the format as the message. A
// message longer than 4095 bytes is cut on a character boundary; invalid bytes become U+FFFD.
std::wstring formatNarrowMessage(const char* format, va_list* arguments);

// The same for wide formats; the cut is at 4095 UTF-16 code units.
std::wstring formatWideMessage(const wchar_t* format, va_list* arguments);

} // namespace vell
