#include "platform/ProcessInfo.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace platform {

uint32_t currentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

std::vector<std::string> commandLineArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < raw.size()) {
        const size_t end = raw.find('\0', start);
        const size_t stop = end == std::string::npos ? raw.size() : end;
        arguments.emplace_back(raw, start, stop - start);
        start = stop + 1;
    }
    return arguments;
}

} // namespace platform
