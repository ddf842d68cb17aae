// NKSysError: an operating-system call failed; it carries the error's category and code
// beside the message.
#pragma once

#include "nkfoundation/base/Exceptions.h"

#include <cstdint>

namespace nkfoundation::system {

// Categories of system error codes.
inline constexpr const char kWin32Category[] = "Win32";
inline constexpr const char kPosixCategory[] = "Posix";

class NKSysError : public base::NKException {
public:
    // category must be static text (one of the categories above).
    NKSysError(const data::INKString* message, const char* category, int32_t code);

    const char* Category() const { return category_; }
    int32_t Code() const { return code_; }

private:
    const char* category_;
    int32_t code_;
};

NK_DECLARE_EXCEPTION(NKAccessDenied, NKSysError);

} // namespace nkfoundation::system
