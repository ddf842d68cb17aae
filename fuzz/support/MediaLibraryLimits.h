// Bounds each allocation of the media library for the targets that hand it fuzzed media. Its
// demuxers size tables from header counts before reading them (a 3 KB file can ask for over a
// gigabyte), which only its own ceiling of 2 GiB per allocation bounds; the harness would stop
// on its memory limit there, long before our code saw the failure. With the ceiling lowered,
// such a request fails as on a machine short of memory, and the input goes on through our error
// handling instead.
#pragma once

extern "C" {
#include <libavutil/mem.h>
}

#include <cstddef>

namespace fuzz_support {

inline void LimitMediaLibraryAllocations() {
    constexpr std::size_t kLargestAllocation = 64 * 1024 * 1024;
    av_max_alloc(kLargestAllocation);
}

} // namespace fuzz_support
