// Products as the library lists them: derived from the installed extensions, each extension
// belonging to the product its manifest names or to "Others".
#pragma once

#include "ExtensionStore.h"

#include <string>
#include <vector>

namespace kitro_core {

struct ProductEntry {
    std::string name;
    std::string displayName;          // without version; "Others" for no product
    std::string versionedDisplayName; // "Kitro ZQ (ver 7.0)"; "Others" for no product
};

ProductEntry productOf(const InstalledExtension& extension);

// One entry per versioned display name, sorted by it, "Others" last.
std::vector<ProductEntry> listProducts(const std::vector<InstalledExtension>& extensions);

// A display name selects an extension by its product's versioned display name, by its product's
// display name without version (every version), or, for "Others" and "others", by having none.
bool matchesDisplayName(const InstalledExtension& extension, const std::string& displayName);

} // namespace kitro_core
