// Small helpers for the raw file descriptors that the log target works with.
#pragma once

#include <cstddef>
#include <string>

namespace vell {

// Writes all of `data`, resuming after partial writes; false on the first failure.
bool writeAll(int descriptor, const std::string& data);

// The same, counting in `done` the bytes written so far (also when it fails).
bool writeAll(int descriptor, const std::string& data, std::size_t& done);

// Appends `data` whole or not at all: when a write fails part way (a full disk, a size limit),
// the file is cut back to its size before, so the next line never continues a torn one. The
// caller holds the file's lock, so no other writer can have appended in between.
bool appendWhole(int descriptor, const std::string& data);

// Closes a valid descriptor and marks it closed.
void closeDescriptor(int& descriptor);

} // namespace vell
