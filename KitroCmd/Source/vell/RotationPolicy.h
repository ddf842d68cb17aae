// When a log target compares its file's size and how large the file may grow, by level.
#pragma once

#include <cstdint>

namespace vell {

struct RotationPolicy {
    // Log time (seconds between the last size check and the latest line) before the next check.
    std::int64_t checkIntervalSeconds = 900;
    std::uint64_t limitAtTrace = 50ull * 1024 * 1024;
    std::uint64_t limitAtDebug = 20ull * 1024 * 1024;
    std::uint64_t limitOtherwise = 10ull * 1024 * 1024;

    // The size at which a file of a target at `level` is rotated.
    std::uint64_t limitFor(int level) const;
};

} // namespace vell
