// The status type of the extension programs: 0 or more is success, negative is failure.
#pragma once

#include <cstdint>

using KitroStatus = std::int32_t;
