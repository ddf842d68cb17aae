// Checks of the arguments the script host passes to a request function, made before anything is
// written or changed.
#pragma once

#include "quillo_interface/QuilloAbi.h"

#include <string>

// True when `arguments` holds exactly `expected` non-null strings and `result` is not null.
bool HasStringArguments(const TaggedData_s* arguments, QLLong count, QLLong expected,
                        const TaggedData_s* result);

// The text of a checked string argument.
inline std::string ArgumentText(const TaggedData_s& argument) {
    return argument.value.string;
}
