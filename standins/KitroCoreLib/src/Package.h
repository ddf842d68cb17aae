// An extension package on disk: a zip archive whose root holds the manifest, read without
// trusting its entry names or sizes.
#pragma once

#include "Manifest.h"
#include "PackageLimits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace Poco::Zip {
class ZipArchive;
}

namespace kitro_core {

class Package {
public:
    // Opens and indexes the archive and reads its manifest; throws CoreError
    // (KITRO_E_PACKAGE_NOT_FOUND, KITRO_E_PACKAGE_INVALID, KITRO_E_MANIFEST_INVALID). A package
    // with more entries than `limits` allow is refused before it is indexed
    // (KITRO_E_PACKAGE_TOO_LARGE).
    explicit Package(const std::filesystem::path& file, const PackageLimits& limits = {});
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const Manifest& manifest() const { return manifest_; }
    const std::string& manifestText() const { return manifestText_; }

    // Writes every file entry below `destination`, which must be a new, empty folder. Nothing is
    // written when an entry name is unsafe (KITRO_E_PACKAGE_INVALID) or the package declares more
    // unpacked bytes than its limits allow (KITRO_E_PACKAGE_TOO_LARGE); unpacking stops at the
    // byte limit whatever the headers declared (the same status). Throws CoreError
    // (KITRO_E_PACKAGE_INVALID, KITRO_E_PACKAGE_TOO_LARGE, KITRO_E_STORE).
    void extractTo(const std::filesystem::path& destination);

    // Whether an archive entry name is a plain relative path that stays inside its folder and is
    // at most 255 bytes long.
    static bool isSafeEntryName(const std::string& name);

private:
    std::string readEntry(const std::string& name, uint64_t limit);
    // Judges every entry's name and their declared sizes before anything is written.
    void checkEntries() const;

    std::filesystem::path file_;
    PackageLimits limits_;
    std::ifstream stream_;
    std::unique_ptr<Poco::Zip::ZipArchive> archive_;
    std::string manifestText_;
    Manifest manifest_;
};

} // namespace kitro_core
