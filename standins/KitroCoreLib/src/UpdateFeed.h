// The local update feed: a folder of packages, of which the newest per extension name is what
// an installed extension may be updated to.
#pragma once

#include "Manifest.h"

#include <filesystem>
#include <map>
#include <string>

namespace kitro_core {

struct FeedPackage {
    Manifest manifest;
    std::filesystem::path file;
};

// Newest feed package per extension name, keyed by name.
using FeedIndex = std::map<std::string, FeedPackage>;

// Reads every .qpak and .wdq file of the folder (letter case ignored); unreadable packages are
// skipped. A missing folder offers nothing; one that cannot be read throws
// CoreError(KITRO_E_FEED).
FeedIndex scanFeed(const std::filesystem::path& folder);

// Orders versions part by part ("1.10" after "1.9"); parts split at "." and "-", digits compared
// as numbers, other parts as text, a missing part before any present one.
int compareVersions(const std::string& a, const std::string& b);

// Whether `name` ends in ".qpak" or ".wdq", letter case ignored.
bool hasPackageExtension(const std::string& name);

} // namespace kitro_core
