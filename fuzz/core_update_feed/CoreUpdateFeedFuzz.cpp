// The update feed as an update check reads it: the input is cut into package files at each
// separator line below, written into a feed folder under names with and without a package
// extension (stored entries with their checksums set, so mutated manifests reach the manifest
// reader); the feed must offer, per extension name, the newest of the packages that read.
#include "../support/FuzzSupport.h"
#include "../support/ZipChecksums.h"

#include "CoreError.h"
#include "Package.h"
#include "UpdateFeed.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using fuzz_support::fail;

constexpr const char* kSeparator = "\n--next package--\n";
constexpr size_t kMaxPackages = 8;
// Names the feed reads and one it must pass over.
constexpr const char* kFileNames[] = {"a.qpak", "b.WDQ", "c.Qpak", "d.zip"};

void checkVersionOrder(const std::string& a, const std::string& b) {
    if (kitro_core::compareVersions(a, b) != -kitro_core::compareVersions(b, a)) {
        fail("versions compare differently in the two directions: " + a + " / " + b);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder feed("core-update-feed-fuzz");
    feed.emptied();
    auto packages =
        fuzz_support::splitInput(fuzz_support::bytesOf(data, size), kSeparator, kMaxPackages);

    // What the feed should offer: the newest readable package per name.
    std::map<std::string, std::string> newest;
    for (size_t i = 0; i < packages.size(); ++i) {
        const fs::path file =
            feed.path() / (std::to_string(i) + kFileNames[i % std::size(kFileNames)]);
        fuzz_support::repairStoredChecksums(packages[i]);
        fuzz_support::writeFile(file, packages[i]);
        if (!kitro_core::hasPackageExtension(file.filename().string())) {
            continue;
        }
        try {
            const kitro_core::Package package(file);
            const auto& manifest = package.manifest();
            const auto known = newest.find(manifest.name);
            if (known != newest.end()) {
                checkVersionOrder(manifest.version, known->second);
            }
            if (known == newest.end() ||
                kitro_core::compareVersions(manifest.version, known->second) > 0) {
                newest[manifest.name] = manifest.version;
            }
        } catch (const kitro_core::CoreError&) {
            // An unreadable package offers nothing.
        }
    }

    const kitro_core::FeedIndex index = kitro_core::scanFeed(feed.path());
    if (index.size() != newest.size()) {
        fail("the feed offers a different set of extensions");
    }
    for (const auto& [name, offer] : index) {
        const auto expected = newest.find(name);
        if (expected == newest.end() || offer.manifest.name != name ||
            kitro_core::compareVersions(offer.manifest.version, expected->second) != 0) {
            fail("the feed offers another version of " + name);
        }
    }
    return 0;
}
