// The lines the script interface writes to standard output. In the single library each line
// also names the writing function and both standard streams are flushed after it.
#pragma once

// Writes one printf-style line; `signature` is the writing function's signature.
void WriteInterfaceLine(const char* signature, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#define QL_WRITE_LINE(...) WriteInterfaceLine(__PRETTY_FUNCTION__, __VA_ARGS__)
