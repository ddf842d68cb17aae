// The list_as_xml command of CKitro: one XML element per installed extension.
#include "CKitro.h"

#include "ConsoleFormat.h"
#include "CoreLibBounds.h"
#include "ProductNameBuffers.h"

#include <cstring>
#include <iostream>

namespace {

// A text field of the metadata record; never reads past the field.
template <std::size_t Size>
std::string field(const char (&text)[Size]) {
    // A field filled up to Size with no terminator gives exactly Size characters.
    return std::string(text, strnlen(text, Size));
}

void printAttribute(const char* name, const std::string& value) {
    // For example, a name "a&b" prints as ` name="a&amp;b"`.
    std::cout << ' ' << name << "=\"" << xmlEscaped(value) << '"';
}

void printExtensionElement(const KitroExtensionMetadata& metadata) {
    std::cout << "<extension";
    // Any non-zero value counts as enabled.
    printAttribute("status", metadata.enabled != 0 ? "Enabled" : "Disabled");
    printAttribute("name", field(metadata.name));
    printAttribute("id", field(metadata.id));
    printAttribute("version", field(metadata.version));
    printAttribute("StoreName", field(metadata.storeName));
    std::cout << " />" << std::endl;
}

} // namespace

// Appends one product's extension handles to `handles`, which may already hold those of earlier
// products. On any failure, nothing is appended and the status is returned.
KitroStatus CKitro::collectExtensionsOfProduct(const std::string& displayName,
                                               std::vector<int32_t>& handles) {
    int32_t count = 0;
    KitroStatus status =
        kitroCore().KitroGetExtensionCountOfProductByDisplayName(displayName.c_str(), &count);
    status = boundedCountStatus(status, count);
    // All products together are held to the bound of one count, or a faulty library reporting
    // many products with many extensions each would grow the list until memory runs out.
    if (status >= 0 && count > kMaxReportedCount - static_cast<int32_t>(handles.size())) {
        // For example, with 99,995 handles already collected, a count of 6 is rejected and a count
        // of 5 is accepted.
        status = KITRO_E_INVALID_ARGUMENT;
    }
    if (status < 0) {
        printFailureLine("Failed to get extension count of product status = ", status);
        return status;
    }
    // A negative count leaves the list empty.
    std::vector<int32_t> found(count > 0 ? static_cast<std::size_t>(count) : 0, 0);
    status = kitroCore().KitroGetExtensionsListOfProductByDisplayName(displayName.c_str(), count,
                                                                      found.data());
    if (status < 0) {
        printFailureLine("Failed to get extension list of product status = ", status);
        return status;
    }
    handles.insert(handles.end(), found.begin(), found.end());
    return status;
}

KitroStatus CKitro::listAsXml(const std::string& value) {
    std::vector<int32_t> handles;
    KitroStatus status = 0;
    if (namesAllProducts(value)) {
        const ProductNameBuffers products =
            allProductDisplayNames(status, "Failed to get product count, status = ",
                                   "Failed to get product display name, status = ");
        if (status < 0) {
            return status;
        }
        // The loop ends at the first product that fails, and its status is carried to the check
        // below.
        for (int32_t index = 0; index < products.count() && status >= 0; ++index) {
            status = collectExtensionsOfProduct(products.text(index), handles);
        }
    } else {
        status = collectExtensionsOfProduct(value, handles);
    }
    // A failure inside collectExtensionsOfProduct prints its own line, then this one.
    if (status < 0) {
        printFailureLine("Failed to get extension info, status = ", status);
        return status;
    }
    // With no extensions, nothing at all is printed, not even an empty <extensions> element.
    if (!handles.empty()) {
        std::cout << "<extensions>" << std::endl;
    }
    for (int32_t handle : handles) {
        KitroExtensionMetadata metadata{};
        status = kitroCore().KitroGetExtensionMetadataStruct(handle, &metadata);
        // A metadata failure returns at once, after the elements already printed and without the
        // closing tag.
        if (status < 0) {
            printFailureLine("Failed to get extension meta-data, status = ", status);
            return status;
        }
        printExtensionElement(metadata);
    }
    if (!handles.empty()) {
        std::cout << "</extensions>" << std::endl;
    }
    return status;
}
