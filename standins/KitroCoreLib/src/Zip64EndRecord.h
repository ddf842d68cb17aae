// A guard the package reader runs before the archive library parses a package: that library
// allocates a zip64 end-of-central-directory record's declared size before reading it, so a
// record claiming exabytes would exhaust memory. Such a record can never be whole in the file.
#pragma once

#include <istream>

namespace kitro_core {

// True when some zip64 end record signature in `in` starts a record whose fixed part or declared
// size reaches past the end of the stream. Reads the stream from its start and leaves it cleared at
// its start. Bytes inside compressed data that happen to look like such a record count too: the
// chance is one in about four billion per byte, and a package refused by it is refused whole.
bool declaresZip64EndBeyondItsEnd(std::istream& in);

} // namespace kitro_core
