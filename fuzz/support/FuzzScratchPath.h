// Where a fuzz target makes the private folder for the files it hands to the code under test.
//
// Paths reach the code under test, and its comparisons steer libFuzzer's mutations; so a run that
// must fuzz the same inputs every time names, in KITRO_FUZZ_SCRATCH, a folder of its own in which
// each target makes its folder under a fixed name. Without it a folder with a fresh random name is
// made in $TMPDIR (or /tmp).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

// A new, empty folder named after purpose, made 0700; an empty text when it cannot be made.
inline std::string newScratchFolder(const std::string& purpose) {
    const char* fixed = std::getenv("KITRO_FUZZ_SCRATCH");
    if (fixed != nullptr && *fixed == '/') {
        const std::string folder = std::string(fixed) + "/" + purpose;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return ::mkdir(folder.c_str(), 0700) == 0 ? folder : std::string();
    }
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") + "/" +
        purpose + "-XXXXXX";
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

} // namespace fuzz_support
