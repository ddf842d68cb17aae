/*
 * Finds the level a log target runs at by looking for marker files in the temporary folder,
 * checking the file's own stem before the shared "zelk" stem.
 */
#include "vell/LevelMarkers.h"

#include "vell/Levels.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vell {
namespace {

bool markerExists(const std::string& folder, const std::string& name) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link counts by its own owner.
    return ::lstat((folder + "/" + name).c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

std::string withExtension(const std::string& fileName, const std::string& extension) {
    const std::size_t dot = fileName.rfind('.');
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + extension;
}

} // namespace

int levelWithMarkers(int requested, const std::string& fileName,
                     const std::string& temporaryFolder) {
    // Example: a request for 30 with a .debug marker gives 20; a request for 10 stays 10.
    const int atMostDebug = requested > kLevelDebug ? kLevelDebug : requested;
    for (const std::string& stem : {withExtension(fileName, ""), std::string("zelk")}) {
        if (markerExists(temporaryFolder, stem + ".trace")) {
            return kLevelTrace;
        }
        if (markerExists(temporaryFolder, stem + ".debug")) {
            return atMostDebug;
        }
    }
    return requested;
}

} // namespace vell
