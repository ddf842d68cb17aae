#include "RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace VoObjects::Hopline {

namespace {

// The variable's value when it is an absolute path; relative ones are ignored, as if unset.
std::string absolutePathVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

std::string runtimeFolder() {
    std::string folder = absolutePathVariable("XDG_RUNTIME_DIR");
    if (!folder.empty()) {
        return folder;
    }
    folder = absolutePathVariable("TMPDIR");
    if (folder.empty()) {
        folder = "/tmp";
    }
    folder += "/orvex-" + std::to_string(::geteuid());
    // An existing entry is left as it is: the mailslot layer refuses one that is not private.
    ::mkdir(folder.c_str(), S_IRWXU);
    return folder;
}

} // namespace VoObjects::Hopline
