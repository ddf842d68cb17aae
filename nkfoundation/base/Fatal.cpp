/*
 * Writes one last line to the library log at FATAL for each kind of failure and then ends the
 * process. The first three overloads end through std::terminate; the plain-text one calls
 * std::abort. LogLastLine swallows anything the logger throws, so each noexcept overload still
 * reaches its own ending call.
 */
#include "nkfoundation/base/Fatal.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/util/BackTrace.h"
#include "nkfoundation/util/Log.h"

#include <cstdlib>

namespace nkfoundation::base {
namespace {

// The process ends whatever happens while its last line is written.
template <class... A>
void LogLastLine(const char* format, const A&... args) noexcept {
    // Without this catch, an exception from logging would leave a noexcept function and end the
    // process before the chosen path runs.
    try {
        util::LogFatal(format, args...);
    } catch (...) {
    }
}

} // namespace

void FatalError(const char* where) noexcept {
    LogLastLine("Fatal error in %s", where);
    std::terminate();
}

void FatalError(const char* where, const INKException& exception) noexcept {
    // The "Trace:" part is written only when a trace was captured.
    if (exception.Trace() != nullptr) {
        LogLastLine("Fatal error in %s\n%&: %@\nTrace: %@", where, exception, exception.Message(),
                    exception.Trace());
    } else {
        LogLastLine("Fatal error in %s\n%&: %@", where, exception, exception.Message());
    }
    std::terminate();
}

void FatalError(const char* where, const std::exception& exception) noexcept {
    LogLastLine("Fatal error in %s\n%& - %s", where, exception, exception.what());
    std::terminate();
}

void FatalError(const char* where, const char* text) noexcept {
    LogLastLine("Fatal error in %s\n - %s", where, text);
    // std::abort skips the terminate handler.
    std::abort();
}

} // namespace nkfoundation::base
