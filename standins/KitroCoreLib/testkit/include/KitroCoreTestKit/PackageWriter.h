// Writes extension packages (zip archives with manifest.json at their root) for tests and
// demos of the extension core library.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace kitro_core_testkit {

// Archive entry name -> content.
using PackageEntries = std::map<std::string, std::string>;

// Writes a deflated zip archive holding the entries; throws std::runtime_error on failure.
void writeZip(const std::filesystem::path& file, const PackageEntries& entries);

// The manifest text for a name and version, optionally of a product ("name", "displayName",
// "version").
std::string manifestJson(const std::string& name, const std::string& version,
                         const std::string& productName = "",
                         const std::string& productDisplayName = "",
                         const std::string& productVersion = "");

// A package with that manifest and one content file, "README.txt".
void writePackage(const std::filesystem::path& file, const std::string& manifest);

} // namespace kitro_core_testkit
