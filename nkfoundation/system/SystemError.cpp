/*
 * Translates between errno values and Windows-style error codes through one table. It raises
 * system errors whose message ends in " <code: text>", where the text is the runtime's text for
 * the errno behind the code. The code picks the exception class. An errno without a table pair is
 * carried inside kApplicationErrorBit, so such values survive the round trip.
 */
#include "nkfoundation/system/SystemError.h"

#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/system/SysError.h"

namespace nkfoundation::system {
namespace {

struct CodePair {
    int errnoValue;
    uint32_t code;
};

// One Windows code per errno value; the first pair of a code gives its errno (and its text).
constexpr CodePair kCodePairs[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EMFILE, kErrorTooManyOpenFiles},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EBADF, kErrorInvalidHandle},
    {ENOMEM, kErrorNotEnoughMemory},
    {EXDEV, kErrorNotSameDevice},
    {EROFS, kErrorWriteProtect},
    {ENOTSUP, kErrorNotSupported},
    {EEXIST, kErrorAlreadyExists},
    {EINVAL, kErrorInvalidParameter},
    {EPIPE, kErrorBrokenPipe},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, kErrorBusy},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {ERANGE, kErrorMoreData},
    {ETIMEDOUT, kErrorTimeout},
};

// Widens each byte of text into one UTF-16 unit, stopping at kSystemErrorTextUnits - 1 units so
// the terminator always fits.
const char16_t* CopyText(const char* text, char16_t* buffer) {
    std::size_t i = 0;
    for (; text[i] != 0 && i + 1 < kSystemErrorTextUnits; ++i) {
        buffer[i] = static_cast<unsigned char>(text[i]);
    }
    buffer[i] = 0;
    return buffer;
}

} // namespace

// Not in an unnamed namespace: back traces recognise raising frames by their exported names.
namespace raising {

template <class E>
[[noreturn]] void ThrowWin32(const data::INKString* message, uint32_t code) {
    throw E(message, kWin32Category, static_cast<int32_t>(code));
}

} // namespace raising

// An unlisted errno e comes back as kApplicationErrorBit | e, which ErrnoOfWin32Error turns back
// into e.
uint32_t Win32ErrorOfErrno(int errnoValue) {
    for (const CodePair& pair : kCodePairs) {
        if (pair.errnoValue == errnoValue) {
            return pair.code;
        }
    }
    return kApplicationErrorBit | static_cast<uint32_t>(errnoValue);
}

// For a listed code the first pair wins, so kErrorAccessDenied gives EACCES rather than EPERM. An
// unlisted code without the bit gives 0, whose text is "N/A".
int ErrnoOfWin32Error(uint32_t code) {
    if ((code & kApplicationErrorBit) != 0) {
        return static_cast<int>(code & ~kApplicationErrorBit);
    }
    for (const CodePair& pair : kCodePairs) {
        if (pair.code == code) {
            return pair.errnoValue;
        }
    }
    return 0;
}

const char16_t* SystemErrorText(uint32_t code, char16_t* buffer) {
    char text[256];
    return CopyText(PosixErrorText(ErrnoOfWin32Error(code), text, sizeof text), buffer);
}

void ThrowSystemError(const data::INKString* message, uint32_t code) {
    // No breaks are needed, since each case throws.
    switch (code) {
    case 2:
    case 3:
    case 15:
    case 18:
    case 53:
    case 67:
    case 161:
    case 206:
        raising::ThrowWin32<io::NKFileNotFound>(message, code);
    case 5:
        raising::ThrowWin32<NKAccessDenied>(message, code);
    case 80:
    case 183:
        raising::ThrowWin32<io::NKFileExists>(message, code);
    case 112:
        raising::ThrowWin32<io::NKDiskFull>(message, code);
    case 10060:
        // The time-out is thrown without category or code.
        throw io::NKTimeOut(message);
    default:
        raising::ThrowWin32<NKSysError>(message, code);
    }
}

// Builds the message as "functionName() failed <code: text>", then throws the class that
// ThrowSystemError chooses for code.
void RaiseWin32Error(const char* functionName, uint32_t code) {
    char16_t text[kSystemErrorTextUnits];
    impl::UTF16BuilderT<255> builder;
    data::AppendFormat(builder, "%s() failed <%d: %S>", functionName, static_cast<int32_t>(code),
                       SystemErrorText(code, text));
    const Ref<data::UTF16String> message = builder.TakeString();
    ThrowSystemError(message.get(), code);
}

void RaiseWin32ErrorFormattedV(uint32_t code, const char* format, data::FormatArgs args) {
    char16_t text[kSystemErrorTextUnits];
    impl::UTF16BuilderT<255> builder;
    data::AppendFormatV(builder, format, args);
    data::AppendFormat(builder, " <%d: %S>", static_cast<int32_t>(code),
                       SystemErrorText(code, text));
    const Ref<data::UTF16String> message = builder.TakeString();
    ThrowSystemError(message.get(), code);
}

// errno goes through the table, so the message shows the mapped code alongside errno's own text.
void RaiseLastError(const char* functionName) {
    RaiseWin32Error(functionName, Win32ErrorOfErrno(errno));
}

} // namespace nkfoundation::system
