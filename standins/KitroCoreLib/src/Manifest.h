// The manifest of an extension package: what it is, which product it extends, and the rules
// that keep its texts safe to use as folder names and to copy into fixed-size records.
#pragma once

#include <optional>
#include <string>

namespace kitro_core {

struct ProductRef {
    std::string name;        // the library's product name, e.g. "KTZQ"
    std::string displayName; // without version, e.g. "Kitro ZQ"
    std::string version;

    // "Kitro ZQ (ver 7.0)".
    std::string versionedDisplayName() const;
};

struct Manifest {
    std::string name;
    std::string version;
    std::string id;        // defaults to the name
    std::string storeName; // may be empty
    std::optional<ProductRef> product;
    bool allUsers = true;
    bool encrypted = false;
};

// The file at an archive's root that holds the manifest.
inline constexpr const char* kManifestFileName = "manifest.json";

// The product of extensions that name none.
inline constexpr const char* kOthersProduct = "Others";

// Parses and validates manifest text; throws CoreError(KITRO_E_MANIFEST_INVALID).
Manifest parseManifest(const std::string& json);

// An extension name becomes a folder name: no separators, no "." or "..", no leading dot, no
// control characters, at most 255 bytes.
bool isSafeExtensionName(const std::string& name);

} // namespace kitro_core
