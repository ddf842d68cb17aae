// Raisers: each builds a library exception with a formatted message, captures the back trace
// and throws it by value.
#pragma once

#include "nkfoundation/data/Format.h"

#include <cstdint>
#include <typeinfo>

namespace nkfoundation::base {

[[noreturn]] void RaiseExceptionV(const char* format, data::FormatArgs args);
[[noreturn]] void RaiseAbortV(const char* format, data::FormatArgs args);
[[noreturn]] void RaiseIllegalArgumentV(const char* format, data::FormatArgs args);
[[noreturn]] void RaiseIllegalStateV(const char* format, data::FormatArgs args);
[[noreturn]] void RaiseOutOfRangeV(const char* format, data::FormatArgs args);
[[noreturn]] void RaiseUnsupportedOperationV(const char* format, data::FormatArgs args);

template <class... A>
[[noreturn]] void RaiseException(const char* format, const A&... args) {
    RaiseExceptionV(format, data::PackFormatArgs(args...).View());
}
template <class... A>
[[noreturn]] void RaiseAbort(const char* format, const A&... args) {
    RaiseAbortV(format, data::PackFormatArgs(args...).View());
}
template <class... A>
[[noreturn]] void RaiseIllegalArgument(const char* format, const A&... args) {
    RaiseIllegalArgumentV(format, data::PackFormatArgs(args...).View());
}
template <class... A>
[[noreturn]] void RaiseIllegalState(const char* format, const A&... args) {
    RaiseIllegalStateV(format, data::PackFormatArgs(args...).View());
}
template <class... A>
[[noreturn]] void RaiseOutOfRange(const char* format, const A&... args) {
    RaiseOutOfRangeV(format, data::PackFormatArgs(args...).View());
}
template <class... A>
[[noreturn]] void RaiseUnsupportedOperation(const char* format, const A&... args) {
    RaiseUnsupportedOperationV(format, data::PackFormatArgs(args...).View());
}

// NKBadCast "Cannot cast <object's class> to <target's class>".
[[noreturn]] void RaiseBadCast(const INKType* object, const std::type_info& targetType);
// NKNullPtr with the empty message.
[[noreturn]] void RaiseNullPtr();
// NKOutOfMemory "Out of memory".
[[noreturn]] void RaiseOutOfMemory();
// NKOutOfRange "Index out of bounds index  [low:low + count]".
[[noreturn]] void RaiseIndexOutOfBounds(int32_t index, int32_t low, int32_t count);

} // namespace nkfoundation::base
