// Extension packages as an install reads them: the zip archive, its entry names and manifest.json,
// unpacked into a staging folder; nothing may appear outside that folder.
#include "../support/FuzzSupport.h"

#include "CoreError.h"
#include "Package.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

using fuzz_support::fail;

// Every name directly inside `folder`.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The staging folder may only hold real folders and files: a link could point anywhere.
void requireOnlyFilesAndFolders(const fs::path& staging) {
    for (const auto& entry : fs::recursive_directory_iterator(staging)) {
        const fs::file_status status = entry.symlink_status();
        if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
            fail("the package made something other than a file or folder: " +
                 entry.path().string());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parent holds the package and the staging folder, and after the install nothing else.
    static const fuzz_support::ScratchFolder parent("core-packages-fuzz");
    parent.emptied();
    const fs::path packageFile = parent.path() / "input.qpak";
    const fs::path staging = parent.path() / "staging";
    fuzz_support::writeFile(packageFile, fuzz_support::bytesOf(data, size));
    fs::create_directory(staging);

    try {
        kitro_core::Package package(packageFile);
        if (!kitro_core::isSafeExtensionName(package.manifest().name)) {
            fail("an unsafe extension name passed the manifest check");
        }
        package.extractTo(staging / "content");
    } catch (const kitro_core::CoreError&) {
        // A refused package is the expected answer to most inputs.
    }

    if (namesIn(parent.path()) != std::set<std::string>{"input.qpak", "staging"}) {
        fail("the install wrote beside its staging folder");
    }
    requireOnlyFilesAndFolders(staging);
    return 0;
}
