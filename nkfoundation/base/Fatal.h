// Fatal errors: a broken rule of the object model is logged at FATAL and ends the process.
#pragma once

#include <exception>

namespace nkfoundation::base {

class INKException;

// "Fatal error in where", then the standard terminate path.
[[noreturn]] void FatalError(const char* where) noexcept;
// The same with the exception's class, message and trace.
[[noreturn]] void FatalError(const char* where, const INKException& exception) noexcept;
// The same with a standard exception's class and what-text.
[[noreturn]] void FatalError(const char* where, const std::exception& exception) noexcept;
// "Fatal error in where\n - text", then abort at once.
[[noreturn]] void FatalError(const char* where, const char* text) noexcept;

} // namespace nkfoundation::base
