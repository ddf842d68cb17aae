// The service's internal status of a file operation: 0 or more is success, each failure has
// its own negative code. Clients only see whether the status was a success; the code itself
// goes to the service log.
#pragma once

#include <cstdint>

using KitroStatus = int32_t;

namespace kitro_status {

constexpr KitroStatus kSuccess = 0;
constexpr KitroStatus kDirectoryNotEmpty = -1;
constexpr KitroStatus kOpenFailed = -152;
constexpr KitroStatus kReadFailed = -154;
constexpr KitroStatus kWriteFailed = -155;
constexpr KitroStatus kCopyFailed = -156;
constexpr KitroStatus kDeleteFailed = -157;
constexpr KitroStatus kCreateFailed = -158;
constexpr KitroStatus kNotFound = -160;
constexpr KitroStatus kListFailed = -161;
constexpr KitroStatus kDestinationExists = -162;
constexpr KitroStatus kCreateDirectoryFailed = -164;
constexpr KitroStatus kNotADirectory = -166;
constexpr KitroStatus kNotAFile = -167;
constexpr KitroStatus kBadPath = -168;
constexpr KitroStatus kParentNotFound = -169;
constexpr KitroStatus kAccessDenied = -170;
constexpr KitroStatus kExistenceTestFailed = -173;
constexpr KitroStatus kNotALink = -183;

} // namespace kitro_status
