// Small helpers for the raw file descriptors that the log target works with.
#pragma once

#include <string>

namespace vell {

// Writes all of `data`, resuming after partial writes; false on the first failure.
bool writeAll(int descriptor, const std::string& data);

// Closes a valid descriptor and marks it closed.
void closeDescriptor(int& descriptor);

} // namespace vell
