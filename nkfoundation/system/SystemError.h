// System errors in the form the service has always reported them: Windows error codes with
// their exception classes and the message forms "name() failed <code: text>". Failed calls of
// this platform report errno values, which are translated to the Windows code of the same
// meaning; an errno value with no such code travels as an application-defined code (bit 29
// set, the errno value in the low bits).
#pragma once

#include "nkfoundation/data/Format.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace nkfoundation::system {

// The Windows codes this platform's errno values translate to.
enum Win32Error : uint32_t {
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorNotSupported = 50,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorDiskFull = 112,
    kErrorDirNotEmpty = 145,
    kErrorBusy = 170,
    kErrorAlreadyExists = 183,
    kErrorFilenameTooLong = 206,
    kErrorEnvVarNotFound = 203,
    kErrorMoreData = 234,
    kErrorTimeout = 10060,
    // Codes with this bit are defined by the application: here an errno value without a
    // Windows counterpart.
    kApplicationErrorBit = 0x20000000,
};

// The Windows code for an errno value.
uint32_t Win32ErrorOfErrno(int errnoValue);
// The errno value a Windows code stands for, or 0 when it stands for none.
int ErrnoOfWin32Error(uint32_t code);

// The system's text for a code into buffer (512 units): the C runtime's text of the errno
// value behind the code, or "N/A" when there is none.
inline constexpr std::size_t kSystemErrorTextUnits = 512;
const char16_t* SystemErrorText(uint32_t code, char16_t* buffer);

// Throws for the code: 2, 3, 15, 18, 53, 67, 161, 206 NKFileNotFound; 5 NKAccessDenied;
// 80, 183 NKFileExists; 112 NKDiskFull (all with category "Win32" and the code); 10060
// NKTimeOut (message only); NKSysError for any other code.
[[noreturn]] void ThrowSystemError(const data::INKString* message, uint32_t code);

// "name() failed <code: text>".
[[noreturn]] void RaiseWin32Error(const char* functionName, uint32_t code);
// The formatted message followed by " <code: text>".
[[noreturn]] void RaiseWin32ErrorFormattedV(uint32_t code, const char* format,
                                            data::FormatArgs args);

template <class... A>
[[noreturn]] void RaiseWin32ErrorFormatted(uint32_t code, const char* format, const A&... args) {
    RaiseWin32ErrorFormattedV(code, format, data::PackFormatArgs(args...).View());
}

// The same for the calling thread's errno, translated.
[[noreturn]] void RaiseLastError(const char* functionName);

template <class... A>
[[noreturn]] void RaiseLastErrorFormatted(const char* format, const A&... args) {
    const uint32_t code = Win32ErrorOfErrno(errno);
    RaiseWin32ErrorFormattedV(code, format, data::PackFormatArgs(args...).View());
}

} // namespace nkfoundation::system
