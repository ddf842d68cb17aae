// Sends the process's standard output and standard error to the console-output file.
#pragma once

#include <string>

// Opens `path` once (a file of its own truncated, a link or a FIFO appended to without blocking,
// see postkit/LogTarget.h) and puts it on both standard streams, so that they share one file
// offset and never overwrite each other; standard output becomes line-buffered. When the file
// cannot be opened (a FIFO nobody reads among others) both streams stay as they were, the failure
// is said on standard output and false is returned.
bool RedirectStandardStreams(const std::string& path);
