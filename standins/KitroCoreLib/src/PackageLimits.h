// Bounds on what one package may hold and unpack to, whatever its headers claim.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kitro_core {

struct PackageLimits {
    uint64_t maxUnpackedBytes = uint64_t{1} << 30;
    std::size_t maxEntries = 10000;
};

} // namespace kitro_core
