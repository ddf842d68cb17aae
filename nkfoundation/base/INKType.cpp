/*
 * Default identity behaviour for library objects: equal only to itself, hashed and described by
 * its own address.
 */
#include "nkfoundation/base/INKType.h"

#include "nkfoundation/data/Format.h"

#include <cstdint>

namespace nkfoundation {

bool INKType::Equals(const INKType* other) const {
    return other == this;
}

uint32_t INKType::Hash() const {
    // Only the low 32 bits of the address are kept.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

void INKType::Describe(data::INKStringAppender& appender) const {
    data::AppendFormat(appender, "<%& %#p>", this, this);
}

} // namespace nkfoundation
