// Raising the system error of a failed C-runtime or POSIX call: the message is followed by
// " <errno: text>" and the errno value selects the exception class.
#pragma once

#include "nkfoundation/data/Format.h"

#include <cstddef>

namespace nkfoundation::system {

// The C runtime's text for an errno value (into buffer when needed), "N/A" for 0, negative
// values and values it has no text for.
const char* PosixErrorText(int errnoValue, char* buffer, std::size_t size);

// Throws for errno 2 and 20 NKFileNotFound, 13 NKAccessDenied, 17 NKFileExists, 28 NKDiskFull,
// and NKSysError for any other value, all with the category "Posix".
[[noreturn]] void ThrowPosixError(const data::INKString* message, int errnoValue);

[[noreturn]] void RaisePosixErrorV(int errnoValue, const char* format, data::FormatArgs args);

template <class... A>
[[noreturn]] void RaisePosixError(int errnoValue, const char* format, const A&... args) {
    RaisePosixErrorV(errnoValue, format, data::PackFormatArgs(args...).View());
}

} // namespace nkfoundation::system
