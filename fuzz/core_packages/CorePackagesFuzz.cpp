// Extension packages as an install reads them: the zip archive, its entry names and manifest.json,
// unpacked into a staging folder; nothing may appear outside that folder. Stored entries get
// their checksums set first, so mutated manifests reach the manifest reader.
#include "../support/FuzzSupport.h"
#include "../support/ZipChecksums.h"

#include "CoreError.h"
#include "Package.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using fuzz_support::fail;

// Staging sits this deep inside the private folder, so that an entry climbing out of it with a
// few ".." still lands where the check below sees it.
constexpr const char* kStagingBelowScratch = "1/2/3/4/5/6/7/8/staging";

// Whatever lies in `scratch` outside `staging` and other than `packageFile` and the folders that
// lead to staging.
std::vector<fs::path> strayPaths(const fs::path& scratch, const fs::path& packageFile,
                                 const fs::path& staging) {
    std::vector<fs::path> stray;
    for (auto it = fs::recursive_directory_iterator(scratch);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        if (path == staging) {
            it.disable_recursion_pending();
            continue;
        }
        const bool leadsToStaging =
            std::mismatch(path.begin(), path.end(), staging.begin(), staging.end()).first ==
            path.end();
        if (path != packageFile && !(leadsToStaging && fs::is_directory(it->symlink_status()))) {
            stray.push_back(path);
        }
    }
    return stray;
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
    // The scratch folder holds the package and the staging folder, and after the install nothing
    // else.
    static const fuzz_support::ScratchFolder scratch("core-packages-fuzz");
    scratch.emptied();
    const fs::path packageFile = scratch.path() / "input.qpak";
    const fs::path staging = scratch.path() / kStagingBelowScratch;
    std::string archive = fuzz_support::bytesOf(data, size);
    fuzz_support::repairStoredChecksums(archive);
    fuzz_support::writeFile(packageFile, archive);
    fs::create_directories(staging);

    try {
        kitro_core::Package package(packageFile);
        if (!kitro_core::isSafeExtensionName(package.manifest().name)) {
            fail("an unsafe extension name passed the manifest check");
        }
        package.extractTo(staging / "content");
    } catch (const kitro_core::CoreError&) {
        // A refused package is the expected answer to most inputs.
    }

    if (const auto stray = strayPaths(scratch.path(), packageFile, staging); !stray.empty()) {
        fail("the install wrote outside its staging folder: " + stray.front().string());
    }
    requireOnlyFilesAndFolders(staging);
    return 0;
}
