/*
 * Turns an errno value into a message suffix and throws the exception class that the value
 * selects.
 */
#include "nkfoundation/system/PosixError.h"

#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/io/IOExceptions.h"

#include <cstring>

namespace nkfoundation::system {

const char* PosixErrorText(int errnoValue, char* buffer, std::size_t size) {
    if (errnoValue <= 0) {
        return "N/A";
    }
    // The GNU strerror_r answers a text that may or may not be the buffer.
    const char* text = strerror_r(errnoValue, buffer, size);
    // Compares the first 13 characters, the length of "Unknown error", so the runtime's text for
    // values it does not know becomes "N/A".
    return text != nullptr && std::strncmp(text, "Unknown error", 13) != 0 ? text : "N/A";
}

void ThrowPosixError(const data::INKString* message, int errnoValue) {
    switch (errnoValue) {
    case 2:
    case 20:
        throw io::NKFileNotFound(message, kPosixCategory, errnoValue);
    case 13:
        throw NKAccessDenied(message, kPosixCategory, errnoValue);
    case 17:
        throw io::NKFileExists(message, kPosixCategory, errnoValue);
    case 28:
        throw io::NKDiskFull(message, kPosixCategory, errnoValue);
    default:
        throw NKSysError(message, kPosixCategory, errnoValue);
    }
}

// Builds the caller's formatted text, then appends " <errno: text>". Format "x failed" with errno
// 17 gives "x failed <17: ...>", thrown as NKFileExists by ThrowPosixError.
void RaisePosixErrorV(int errnoValue, const char* format, data::FormatArgs args) {
    char text[256];
    impl::UTF16BuilderT<255> builder;
    data::AppendFormatV(builder, format, args);
    data::AppendFormat(builder, " <%d: %s>", errnoValue,
                       PosixErrorText(errnoValue, text, sizeof text));
    const Ref<data::UTF16String> message = builder.TakeString();
    ThrowPosixError(message.get(), errnoValue);
}

} // namespace nkfoundation::system
