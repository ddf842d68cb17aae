// The operating system's id of the calling thread, as log lines and diagnostics show it.
#pragma once

#include <cstdint>

namespace platform {

// Kernel id of the calling thread (the process id for the main thread); unique among the live
// threads of the machine.
std::uint32_t currentThreadId();

} // namespace platform
