// Descriptions cut to a size a log line can carry, so a huge or hostile value (a request of a
// million elements) costs no more than the part of it that is shown.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/UTF16String.h"

#include <cstdint>

namespace nkfoundation::data {

// The description of value ("%@", so null reads "(null)") as far as it fits in maxBytes bytes
// of UTF-8, followed by "..." when it was cut; autoreleased. Describing stops at the limit, so
// the rest of the value is never visited.
UTF16String* MakeBoundedDescription(const INKType* value, int32_t maxBytes);

} // namespace nkfoundation::data
