#include "nkfoundation/base/Raise.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/impl/UTF16Builder.h"

namespace nkfoundation::base {

// Not in an unnamed namespace: back traces recognise raising frames by their exported names.
namespace raising {

// The message is formatted into a builder, the exception keeps its own copy, and our
// reference goes when the string leaves scope.
template <class E>
[[noreturn]] void RaiseFormatted(const char* format, data::FormatArgs args) {
    impl::UTF16BuilderT<255> builder;
    data::AppendFormatV(builder, format, args);
    const Ref<data::UTF16String> message = builder.TakeString();
    throw E(message.get());
}

} // namespace raising

void RaiseExceptionV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKException>(format, args);
}

void RaiseAbortV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKAbort>(format, args);
}

void RaiseIllegalArgumentV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKIllegalArgument>(format, args);
}

void RaiseIllegalStateV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKIllegalState>(format, args);
}

void RaiseOutOfRangeV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKOutOfRange>(format, args);
}

void RaiseUnsupportedOperationV(const char* format, data::FormatArgs args) {
    raising::RaiseFormatted<NKUnsupportedOperation>(format, args);
}

void RaiseBadCast(const INKType* object, const std::type_info& targetType) {
    raising::RaiseFormatted<NKBadCast>(
        "Cannot cast <%&> to <%@>",
        data::PackFormatArgs(object, ClassNameOfType(targetType)).View());
}

void RaiseNullPtr() {
    throw NKNullPtr();
}

void RaiseOutOfMemory() {
    throw NKOutOfMemory();
}

void RaiseIndexOutOfBounds(int32_t index, int32_t low, int32_t count) {
    // The upper bound wraps like the 32-bit arithmetic it reports.
    const auto high =
        static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(count));
    RaiseOutOfRange("Index out of bounds %d  [%d:%d]", index, low, high);
}

} // namespace nkfoundation::base
