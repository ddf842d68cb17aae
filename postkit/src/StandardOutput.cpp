#include "StandardOutput.h"

#include <cstdio>

namespace postkit {

void WriteStandardOutputLine(const std::string& sLine) {
    std::fwrite(sLine.data(), 1, sLine.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace postkit
