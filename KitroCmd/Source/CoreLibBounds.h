// Upper bounds on what the core library may report before the tool allocates for it: an absurd
// count or text size is taken as a failed query, never as an allocation that could end the
// process.
#pragma once

#include "KitroStatus.h"

#include <KitroCoreLib/KitroCoreLib.h>

#include <cstdint>

// More entries than any installation holds.
constexpr int32_t kMaxReportedCount = 100000;
// Longer than any name or version text the library keeps.
constexpr uint32_t kMaxReportedTextSize = 1u << 20;

// The status of a count query: the library's own, or its argument status when it reported
// success with a count above kMaxReportedCount.
inline KitroStatus boundedCountStatus(KitroStatus status, int32_t count) {
    return status >= 0 && count > kMaxReportedCount ? KITRO_E_INVALID_ARGUMENT : status;
}
