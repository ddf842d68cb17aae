// The list command of CKitro: a table of installed extensions per product display name.
#include "CKitro.h"

#include "ConsoleFormat.h"
#include "CoreLibBounds.h"
#include "ExtensionTexts.h"
#include "ProductNameBuffers.h"

#include <iostream>

namespace {

// The failure text shared by every caller of printExtensionsOfProduct in this file.
constexpr const char* kProductFailure = "Failed to get extension of product, status = ";
// Both values are passed to readExtensionText for every name read in the table.
constexpr uint32_t kNameSizeHint = 128;
constexpr uint32_t kNameSpareBytes = 10;
// Each name is first fitted to 51 characters, then right-aligned in a 55-character column.
constexpr std::size_t kNameColumnWidth = 51;

bool isOthers(const std::string& value) {
    // Only these two spellings are matched; "OTHERS" goes on to display-name parsing like any
    // other text.
    return value == "Others" || value == "others";
}

} // namespace

KitroStatus CKitro::list(const std::string& value) {
    if (namesAllProducts(value)) {
        return listProduct(value);
    }
    if (isOthers(value)) {
        // "Others" is listed as given, skipping the version lookup.
        const KitroStatus status = printExtensionsOfProduct(value, kNameSizeHint);
        if (status < 0) {
            printFailureLine(kProductFailure, status);
        }
        return status;
    }
    std::string name;
    std::string version;
    // Text with a version part, such as "Foo (ver 2.0)", lists that one product. Text without one,
    // such as "Foo", gives kStatusNoVersionPart, and every installed version of "Foo" is listed
    // instead.
    if (parseDisplayName(value, name, version) == 0) {
        return listProduct(value);
    }
    return listProductVersions(value);
}

// A display name without version: every installed version of the product in turn.
KitroStatus CKitro::listProductVersions(const std::string& displayName) {
    int32_t count = 0;
    KitroStatus status = kitroCore().KitroGetCountOfProductVersions(&count, displayName.c_str());
    // The result of boundedCountStatus replaces the library's status, so a count it rejects fails
    // like a library error.
    status = boundedCountStatus(status, count);
    if (status < 0) {
        printFailureLine("Failed to get product versions count, status = ", status);
        return status;
    }
    if (count <= 0) {
        // With no versions found, the name is listed as given, so the product's table is still
        // printed.
        return listProduct(displayName);
    }
    ProductNameBuffers versions(count);
    status =
        kitroCore().KitroGetProductVersionsList(count, versions.pointers(), displayName.c_str());
    if (status < 0) {
        printFailureLine("Failed to get product versions list, status = ", status);
        return status;
    }
    for (int32_t index = 0; index < versions.count(); ++index) {
        status = listProduct(versions.text(index));
        if (status < 0) {
            // The first failing version ends the listing; listProduct has already printed its
            // failure line.
            return status;
        }
    }
    return status;
}

KitroStatus CKitro::listProduct(const std::string& displayNameOrAll) {
    if (!namesAllProducts(displayNameOrAll)) {
        const KitroStatus status = printExtensionsOfProduct(displayNameOrAll, kNameSizeHint);
        if (status < 0) {
            printFailureLine(kProductFailure, status);
        }
        return status;
    }
    KitroStatus status = 0;
    // The two texts are the failure lines for the count query and the list query.
    const ProductNameBuffers products = allProductDisplayNames(
        status, "Failed to get product count, status = ", "Failed to get product list, status = ");
    if (status < 0) {
        return status;
    }
    for (int32_t index = 0; index < products.count(); ++index) {
        // A failing product is reported and the loop goes on. The returned status is the last
        // product's, so a failure in the second of three products is hidden when the third
        // succeeds.
        status = printExtensionsOfProduct(products.text(index), kNameSizeHint);
        if (status < 0) {
            printFailureLine(kProductFailure, status);
        }
    }
    return status;
}

KitroStatus CKitro::printExtensionsOfProduct(const std::string& displayName,
                                             uint32_t nameSizeHint) {
    int32_t count = 0;
    KitroStatus status =
        kitroCore().KitroGetExtensionCountOfProductByDisplayName(displayName.c_str(), &count);
    status = boundedCountStatus(status, count);
    if (status < 0) {
        printFailureLine("Failed to get extension count of product status = ", status);
        return status;
    }
    // "extension" is singular for counts of 0 and 1.
    std::cout << count << (count <= 1 ? " extension " : " extensions ") << "installed for "
              << displayName << std::endl;
    std::cout << rightAligned("Status", 7) << rightAligned("Extension Name", 38)
              << rightAligned("Version", 32) << std::endl;
    std::cout << "=========  =======================================================  =========="
              << std::endl;
    // A count that is not positive gives an empty vector, so the list call gets no room to write
    // into.
    std::vector<int32_t> handles(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    status = kitroCore().KitroGetExtensionsListOfProductByDisplayName(displayName.c_str(), count,
                                                                      handles.data());
    if (status < 0) {
        printFailureLine("Failed to get extensions list of product status = ", status);
        return status;
    }
    // Any failed read ends the table at that row and returns before the trailing blank line.
    for (int32_t handle : handles) {
        int32_t state = 0;
        status = kitroCore().KitroGetExtensionStatus(handle, &state);
        if (status < 0) {
            printFailureLine("Failed to get extension status, status = ", status);
            return status;
        }
        const ExtensionText version =
            readExtensionText(kitroCore().KitroGetExtensionVersion, handle);
        if (version.status < 0) {
            printFailureLine("Failed to get extension version, status = ", version.status);
            return version.status;
        }
        const ExtensionText name = readExtensionText(kitroCore().KitroGetExtensionName, handle,
                                                     nameSizeHint, kNameSpareBytes);
        if (name.status < 0) {
            printFailureLine("Failed to get extension name status = ", name.status);
            return name.status;
        }
        // After a row, the status returned is that of the name read. With no extensions, the list
        // call's status is returned.
        status = name.status;
        // Any state other than KITRO_EXTENSION_ENABLED is shown as "Disabled".
        const char* stateText = state == KITRO_EXTENSION_ENABLED ? "Enabled" : "Disabled";
        std::cout << rightAligned(stateText, 8)
                  << rightAligned(fittedColumn(name.text, kNameColumnWidth), 55)
                  << rightAligned(version.text, 15) << std::endl;
    }
    // The blank line separates the tables when several products are listed in turn.
    std::cout << std::endl;
    return status;
}
