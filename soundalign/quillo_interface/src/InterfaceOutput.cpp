/*
 * Formats a printf-style message into one string and writes it as a line on standard output; the
 * single-library form appends " | " and the signature, then flushes standard error.
 */
#include "InterfaceOutput.h"

#include "postkit/StandardOutput.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void WriteInterfaceLine(const char* signature, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // Measured on a copy, since vsnprintf uses up the list it reads and the second call still
    // needs the original.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte holds the NUL vsnprintf always writes; a negative measured length leaves the
    // message empty.
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);

    // Written as the library's own notices are: never raising SIGPIPE in the host.
#ifdef SOUNDALIGN_SINGLE_LIBRARY
    postkit::WriteStandardOutputLine(message + " | " + signature);
    std::fflush(stderr);
#else
    (void)signature;
    postkit::WriteStandardOutputLine(message);
#endif
}
