#include "InterfaceOutput.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void WriteInterfaceLine(const char* signature, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, arguments);
    va_end(arguments);

#ifdef SOUNDALIGN_SINGLE_LIBRARY
    std::printf("%s | %s\n", message.c_str(), signature);
    std::fflush(stdout);
    std::fflush(stderr);
#else
    (void)signature;
    std::printf("%s\n", message.c_str());
#endif
}
