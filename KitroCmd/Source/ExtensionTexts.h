// Reads the texts that the core library hands out by a size query followed by a filling call.
#pragma once

#include "KitroStatus.h"

#include <cstdint>
#include <functional>
#include <string>

// KitroGetExtensionName and KitroGetExtensionVersion share this form.
using ExtensionTextGetter =
    std::function<int32_t(int32_t handle, uint32_t bufferSize, char* buffer, uint32_t* size)>;

struct ExtensionText {
    KitroStatus status = 0; // the first failing call's status, else the filling call's
    std::string text;       // empty when a call failed
};

// Asks `getter` for the size (passing `querySize` with a null buffer), then fills a zeroed
// buffer of that size plus `spareBytes`, passing the size the library gave. A size above
// kMaxReportedTextSize fails the read with the library's argument status.
ExtensionText readExtensionText(const ExtensionTextGetter& getter, int32_t handle,
                                uint32_t querySize = 0, uint32_t spareBytes = 0);
