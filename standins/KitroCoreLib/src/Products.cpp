/*
 * Maps installed extensions to product entries: an extension with a product takes its manifest's
 * names, and one without gets kOthersProduct in all three fields. listProducts keeps the first
 * entry for each versioned display name, sorts them and appends one Others entry last.
 */
#include "Products.h"

#include <algorithm>

namespace kitro_core {

ProductEntry productOf(const InstalledExtension& extension) {
    const auto& product = extension.manifest.product;
    if (!product) {
        return ProductEntry{kOthersProduct, kOthersProduct, kOthersProduct};
    }
    return ProductEntry{product->name, product->displayName, product->versionedDisplayName()};
}

std::vector<ProductEntry> listProducts(const std::vector<InstalledExtension>& extensions) {
    std::vector<ProductEntry> products;
    bool others = false;
    for (const auto& extension : extensions) {
        if (!extension.manifest.product) {
            others = true;
            continue;
        }
        ProductEntry entry = productOf(extension);
        const bool known =
            std::any_of(products.begin(), products.end(), [&entry](const ProductEntry& p) {
                return p.versionedDisplayName == entry.versionedDisplayName;
            });
        if (!known) {
            products.push_back(std::move(entry));
        }
    }
    // std::string compares bytes, so "Kitro ZQ (ver 10.0)" sorts before "Kitro ZQ (ver 7.0)".
    std::sort(products.begin(), products.end(), [](const auto& a, const auto& b) {
        return a.versionedDisplayName < b.versionedDisplayName;
    });
    if (others) {
        products.push_back(ProductEntry{kOthersProduct, kOthersProduct, kOthersProduct});
    }
    return products;
}

bool matchesDisplayName(const InstalledExtension& extension, const std::string& displayName) {
    const auto& product = extension.manifest.product;
    if (!product) {
        // Only these two spellings match here.
        return displayName == "Others" || displayName == "others";
    }
    return displayName == product->versionedDisplayName() || displayName == product->displayName;
}

} // namespace kitro_core
