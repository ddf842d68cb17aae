// Facts about the running process that messages carry: its id and the arguments it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The id of the calling process, as the 32-bit number that travels in message texts.
uint32_t currentProcessId();

// The process's arguments as the kernel recorded them (program name first), read from
// /proc/self/cmdline; empty when they cannot be read.
std::vector<std::string> commandLineArguments();

} // namespace platform
