// The vell logger's level marker files: the first input line is the log file name, every further
// line the name of a file found in the temporary folder. Each level is asked for and the answer
// compared with the marker rules.
#include "../support/FuzzSupport.h"

#include "vell/LevelMarkers.h"
#include "vell/Levels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

using fuzz_support::fail;

constexpr size_t kMaxFiles = 32;

// A name that can stand in the folder itself: no separator, no zero byte, not "." or "..".
std::string folderEntryName(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    name = name.substr(0, 255);
    return name.empty() || name == "." || name == ".." ? std::string() : name;
}

// The level the marker rules give, for a log file name without separators or zero bytes.
int expectedLevel(int requested, const std::string& fileName, const std::set<std::string>& files) {
    const size_t dot = fileName.rfind('.');
    for (const std::string& stem :
         {dot == std::string::npos ? fileName : fileName.substr(0, dot), std::string("zelk")}) {
        if (files.count(stem + ".trace") != 0) {
            return vell::kLevelTrace;
        }
        if (files.count(stem + ".debug") != 0) {
            return std::min(requested, vell::kLevelDebug);
        }
    }
    return requested;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("vell-log-markers-fuzz");
    folder.emptied();
    const auto lines =
        fuzz_support::splitInput(fuzz_support::bytesOf(data, size), "\n", kMaxFiles + 1);
    const std::string& fileName = lines[0];
    std::set<std::string> files;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string name = folderEntryName(lines[i]);
        if (!name.empty() && files.insert(name).second) {
            fuzz_support::writeFile(folder.path() / name, "");
        }
    }

    const bool plainName = fileName.find_first_of(std::string("/\0", 2)) == std::string::npos;
    for (int requested = vell::kLevelTrace; requested <= vell::kLevelNone; requested += 10) {
        const int level = vell::levelWithMarkers(requested, fileName, folder.path().string());
        if (level > requested) {
            fail("a marker raised the level");
        }
        if (plainName && level != expectedLevel(requested, fileName, files)) {
            fail("the level differs from what the markers ask for");
        }
    }
    return 0;
}
