#include "RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace VoObjects::Hopline {

namespace {

std::string nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::string runtimeFolder() {
    std::string folder = nonEmptyVariable("XDG_RUNTIME_DIR");
    if (!folder.empty()) {
        return folder;
    }
    folder = nonEmptyVariable("TMPDIR");
    if (folder.empty()) {
        folder = "/tmp";
    }
    folder += "/orvex-" + std::to_string(::geteuid());
    // An existing entry is left as it is: the mailslot layer refuses one that is not private.
    ::mkdir(folder.c_str(), S_IRWXU);
    return folder;
}

} // namespace VoObjects::Hopline
