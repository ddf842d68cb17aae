// Launch parameters and target paths as other applications and the directory hand them over:
// split into argument words, and, for a quoted program path, into program and trailing text.
// Every word must come from the input's own bytes: splitting adds nothing.
#include "Launch/CommandLineWords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t wordBytes = 0;
    for (const std::string& word : VoObjects::Hopline::splitCommandLine(text)) {
        wordBytes += word.size();
    }
    if (wordBytes > text.size()) {
        std::abort();
    }
    const VoObjects::Hopline::QuotedProgram quoted = VoObjects::Hopline::splitQuotedProgram(text);
    if (quoted.program.size() + quoted.rest.size() > text.size()) {
        std::abort();
    }
    return 0;
}
