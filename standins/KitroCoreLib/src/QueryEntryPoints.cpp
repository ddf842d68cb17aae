// C entry points that read installed extensions and the products they belong to.
#include "EntryGuard.h"
#include "Products.h"

#include <cstring>

using namespace kitro_core;

namespace {

// Writes the texts into the caller's fixed-size buffers; fails when there are more texts than
// buffers.
int32_t fillNameBuffers(const std::vector<std::string>& texts, int32_t count, char** buffers) {
    // Every buffer up to count is written, with empty text once the texts run out, and the texts
    // that fit are copied before a shortage is reported: with 3 texts and 2 buffers, both buffers
    // are filled and KITRO_E_BUFFER_TOO_SMALL follows. Each buffer is taken to hold
    // KITRO_PRODUCT_NAME_SIZE bytes.
    if (count < 0 || (count > 0 && buffers == nullptr)) {
        throw CoreError(KITRO_E_INVALID_ARGUMENT, "bad list buffers");
    }
    for (int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        copyField(require(buffers[i], "list buffer"), KITRO_PRODUCT_NAME_SIZE,
                  index < texts.size() ? texts[index] : std::string());
    }
    if (texts.size() > static_cast<size_t>(count)) {
        throw CoreError(KITRO_E_BUFFER_TOO_SMALL, "more entries than buffers");
    }
    return KITRO_OK;
}

// Keeps the products whose unversioned display name matches exactly; the Others entry has two
// equal names and is skipped, so asking for "Others" yields no versions.
std::vector<std::string> versionDisplayNames(const std::string& displayName) {
    std::vector<std::string> names;
    for (const auto& product : listProducts(requireSession().allExtensions())) {
        if (product.displayName == displayName &&
            product.displayName != product.versionedDisplayName) {
            names.push_back(product.versionedDisplayName);
        }
    }
    return names;
}

// Matching follows matchesDisplayName, so a display name without version collects the extensions
// of every version, and "Others" or "others" collects those without a product.
std::vector<InstalledExtension> extensionsOf(const std::string& displayName) {
    std::vector<InstalledExtension> matching;
    for (auto& extension : requireSession().allExtensions()) {
        if (matchesDisplayName(extension, displayName)) {
            matching.push_back(std::move(extension));
        }
    }
    return matching;
}

// KitroGetCountOfProduct and KitroGetProductsList each rebuild this list, so a count used to size
// buffers matches the later list only if no install or removal happens between the two calls.
std::vector<std::string> productDisplayNames() {
    std::vector<std::string> names;
    for (const auto& product : listProducts(requireSession().allExtensions())) {
        names.push_back(product.versionedDisplayName);
    }
    return names;
}

} // namespace

extern "C" {

KITRO_CORE_API int32_t KitroGetExtensionHandleByName(const char* name, int32_t* handle) {
    return guarded(__func__, [&] {
        require(handle, "handle");
        *handle = requireSession().handleByName(require(name, "name"));
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroGetExtensionName(int32_t handle, uint32_t bufferSize, char* buffer,
                                             uint32_t* size) {
    return guarded(__func__, [&] {
        return copyText(requireSession().extension(handle).manifest.name, bufferSize, buffer, size);
    });
}

KITRO_CORE_API int32_t KitroGetExtensionVersion(int32_t handle, uint32_t bufferSize, char* buffer,
                                                uint32_t* size) {
    return guarded(__func__, [&] {
        return copyText(requireSession().extension(handle).manifest.version, bufferSize, buffer,
                        size);
    });
}

// Only the enabled flag decides the state: enabled maps to KITRO_EXTENSION_ENABLED and anything
// else to DISABLED.
KITRO_CORE_API int32_t KitroGetExtensionStatus(int32_t handle, int32_t* state) {
    return guarded(__func__, [&] {
        require(state, "state");
        *state = requireSession().extension(handle).enabled ? KITRO_EXTENSION_ENABLED
                                                            : KITRO_EXTENSION_DISABLED;
        return KITRO_OK;
    });
}

// The record is zeroed before any field is written, so fields left unset read as zero.
// productDisplayName receives the versioned name, or "Others" for an extension without a product,
// as productOf gives it.
KITRO_CORE_API int32_t KitroGetExtensionMetadataStruct(int32_t handle,
                                                       KitroExtensionMetadata* metadata) {
    return guarded(__func__, [&] {
        require(metadata, "metadata");
        const InstalledExtension extension = requireSession().extension(handle);
        const ProductEntry product = productOf(extension);
        std::memset(metadata, 0, sizeof *metadata);
        metadata->handle = handle;
        copyField(metadata->name, extension.manifest.name);
        copyField(metadata->version, extension.manifest.version);
        copyField(metadata->productName, product.name);
        copyField(metadata->productDisplayName, product.versionedDisplayName);
        metadata->enabled = extension.enabled ? 1 : 0;
        // 1 only for Scope::AllUsers; every other scope gives 0.
        metadata->allUsers = extension.scope == Scope::AllUsers ? 1 : 0;
        copyField(metadata->installPath, extension.folder.string());
        copyField(metadata->id, extension.manifest.id);
        copyField(metadata->storeName, extension.manifest.storeName);
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroGetCountOfProduct(int32_t* count) {
    return guarded(__func__, [&] {
        *require(count, "count") = static_cast<int32_t>(productDisplayNames().size());
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroGetProductsList(int32_t count, char** displayNames) {
    return guarded(__func__,
                   [&] { return fillNameBuffers(productDisplayNames(), count, displayNames); });
}

KITRO_CORE_API int32_t KitroGetCountOfProductVersions(int32_t* count, const char* displayName) {
    return guarded(__func__, [&] {
        require(count, "count");
        *count =
            static_cast<int32_t>(versionDisplayNames(require(displayName, "display name")).size());
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroGetProductVersionsList(int32_t count, char** displayNames,
                                                   const char* displayName) {
    return guarded(__func__, [&] {
        return fillNameBuffers(versionDisplayNames(require(displayName, "display name")), count,
                               displayNames);
    });
}

// Matches either the versioned or the bare display name and takes the first match in sorted order,
// so "Kitro ZQ" gives the name of its lowest-sorting version. "Others" matches the Others entry,
// whose name is "Others". When nothing matches, an empty text is written and KITRO_OK is still
// returned.
KITRO_CORE_API int32_t KitroGetProductNameByProductDisplayName(const char* displayName,
                                                               char* productName) {
    return guarded(__func__, [&] {
        const std::string wanted = require(displayName, "display name");
        require(productName, "product name buffer");
        std::string found;
        for (const auto& product : listProducts(requireSession().allExtensions())) {
            if (product.versionedDisplayName == wanted || product.displayName == wanted) {
                found = product.name;
                break;
            }
        }
        copyField(productName, KITRO_PRODUCT_NAME_SIZE, found);
        return KITRO_OK;
    });
}

// Counts with the same matching as KitroGetExtensionsListOfProductByDisplayName, so a display name
// without version counts every version's extensions.
KITRO_CORE_API int32_t KitroGetExtensionCountOfProductByDisplayName(const char* displayName,
                                                                    int32_t* count) {
    return guarded(__func__, [&] {
        require(count, "count");
        *count = static_cast<int32_t>(extensionsOf(require(displayName, "display name")).size());
        return KITRO_OK;
    });
}

// The extensions are gathered before the array is checked. Handles are then filled up to count,
// and KITRO_E_BUFFER_TOO_SMALL reports any left over, as fillNameBuffers does for names.
KITRO_CORE_API int32_t KitroGetExtensionsListOfProductByDisplayName(const char* displayName,
                                                                    int32_t count,
                                                                    int32_t* handles) {
    return guarded(__func__, [&] {
        const auto extensions = extensionsOf(require(displayName, "display name"));
        if (count < 0 || (count > 0 && handles == nullptr)) {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, "bad handle array");
        }
        // count has been proved non-negative by this point, so the cast to size_t cannot wrap.
        const size_t filled = std::min(extensions.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < filled; ++i) {
            handles[i] = requireSession().handleOf(extensions[i]);
        }
        if (extensions.size() > filled) {
            throw CoreError(KITRO_E_BUFFER_TOO_SMALL, "more extensions than handles");
        }
        return KITRO_OK;
    });
}

} // extern "C"
