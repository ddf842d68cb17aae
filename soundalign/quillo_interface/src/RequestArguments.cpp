/*
 * Validates a request's arguments before any state is touched: the count must match exactly, and
 * every entry must be a non-null string.
 */
#include "RequestArguments.h"

bool HasStringArguments(const TaggedData_s* arguments, QLLong count, QLLong expected,
                        const TaggedData_s* result) {
    if (arguments == nullptr || result == nullptr || count != expected) {
        return false;
    }
    for (QLLong i = 0; i < count; ++i) {
        if (arguments[i].type != QL_TYPE_STRING || arguments[i].value.string == nullptr) {
            return false;
        }
    }
    return true;
}
