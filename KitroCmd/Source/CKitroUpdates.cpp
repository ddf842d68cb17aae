// The update listings of CKitro: which extensions of a product, or of every product, have a
// newer package, and the update of one extension.
#include "CKitro.h"

#include "ConsoleFormat.h"
#include "CoreLibBounds.h"
#include "ProductNameBuffers.h"

#include <cstring>
#include <iostream>

namespace {

constexpr const char* kCountFailure = "Get extension count failed, status = ";
// Width of the name column. Names of 61 characters or more are cut by fittedColumn to 58
// characters plus "...".
constexpr std::size_t kNameColumnWidth = 61;

// Starts the core library's update check and blocks until it completes; the statuses of both calls
// are ignored.
void runUpdateCheck() {
    kitroCore().KitroStartCheckUpdate();
    kitroCore().KitroWaitUpdateComplete();
}

void printUpdateHeader() {
    // The widths place the titles over the row columns: "Extension Name" (14 characters) gets one
    // leading blank and "Version" gets 53.
    std::cout << rightAligned("Extension Name", 15) << rightAligned("Version", 60) << std::endl;
    std::cout << std::string(65, '=') << "  " << std::string(11, '=') << std::endl;
}

void printUpdateRow(const KitroUpdateInfo& record) {
    // A record field may fill its array without a terminator, so strnlen stops at the array size.
    const std::string name(record.name, strnlen(record.name, sizeof record.name));
    const std::string version(record.version, strnlen(record.version, sizeof record.version));
    // The 61-character fitted name, right-aligned to 62, gets one leading blank. The version is
    // right-aligned in 16 characters, and a longer version is printed whole.
    std::cout << rightAligned(fittedColumn(name, kNameColumnWidth), 62) << rightAligned(version, 16)
              << std::endl;
}

void printUpdateTable(const std::string& nameInCountLine,
                      const std::vector<KitroUpdateInfo>& records) {
    // One record prints "1 extension of X need update"; three records print "3 extensions of X
    // need update".
    std::cout << records.size() << (records.size() == 1 ? " extension " : " extensions ") << "of "
              << nameInCountLine << " need update" << std::endl;
    printUpdateHeader();
    for (const KitroUpdateInfo& record : records) {
        printUpdateRow(record);
    }
    std::cout << std::endl;
}

} // namespace

KitroStatus CKitro::listUpdate(const std::string& value) {
    // Any letter case of "all" lists every product. Any other value is taken as a display name and
    // turned into a product name first.
    if (namesAllProducts(value)) {
        return listUpdatesOfAllProducts();
    }
    ProductNameBuffers productName(1);
    const KitroStatus status =
        kitroCore().KitroGetProductNameByProductDisplayName(value.c_str(), productName.at(0));
    if (status < 0) {
        printFailureLine("Get product name failed, status = ", status);
        return status;
    }
    // An empty product name with a non-negative status means there is no such product. That status
    // is returned, so the run is not counted as a failure.
    if (productName.text(0).empty()) {
        std::cout << "There isn't a product named: " << value << std::endl;
        return status;
    }
    runUpdateCheck();
    // true: the records are asked for even when the count is zero, though an empty list still
    // prints no table.
    return printUpdatesOfProduct(productName.text(0), value, true);
}

KitroStatus CKitro::listUpdatesOfAllProducts() {
    KitroStatus status = 0;
    ProductNameBuffers displayNames = allProductDisplayNames(
        status, "Get product count failed, status = ", "Get product displayname failed, status = ");
    if (status < 0) {
        return status;
    }
    // One name buffer for each display name, filled at the same index below.
    ProductNameBuffers productNames(displayNames.count());
    for (int32_t index = 0; index < displayNames.count(); ++index) {
        // The buffer is not terminated when the library filled it: pass its bounded text.
        const std::string displayName = displayNames.text(index);
        status = kitroCore().KitroGetProductNameByProductDisplayName(displayName.c_str(),
                                                                     productNames.at(index));
        if (status < 0) {
            printFailureLine("KitroGetProductNameByProductDisplayName failed, status = ", status);
            return status;
        }
    }
    // A single update check serves every product. It runs only after all names resolve, so a
    // failed lookup returns before any check starts.
    runUpdateCheck();
    for (int32_t index = 0; index < displayNames.count(); ++index) {
        status = printUpdatesOfProduct(productNames.text(index), displayNames.text(index), false);
        // The first failing product ends the listing; tables already printed stay on the console.
        if (status < 0) {
            return status;
        }
    }
    return status;
}

// The update table of one product. A product with nothing to update prints nothing; its
// records are still asked for when `askWhenNone` is set. Gives the last call's status.
KitroStatus CKitro::printUpdatesOfProduct(const std::string& productName,
                                          const std::string& nameInCountLine, bool askWhenNone) {
    int32_t count = 0;
    KitroStatus status = kitroCore().KitroGetCountOfUpdateExtByProduct(productName.c_str(), &count);
    // A count above kMaxReportedCount turns into a failure here, so the records vector below is
    // never sized from an absurd count.
    status = boundedCountStatus(status, count);
    if (status < 0) {
        printFailureLine(kCountFailure, status);
        return status;
    }
    // A negative count that comes with a non-negative status is treated as zero from here on.
    if (count <= 0 && !askWhenNone) {
        return status;
    }
    std::vector<KitroUpdateInfo> records(count > 0 ? static_cast<std::size_t>(count) : 0);
    // With a zero count, the library gets count 0 and a null buffer.
    status = kitroCore().KitroGetUpdateInfoByProduct(productName.c_str(), count > 0 ? count : 0,
                                                     records.empty() ? nullptr : records.data());
    if (status < 0) {
        printFailureLine(kCountFailure, status);
        return status;
    }
    if (!records.empty()) {
        printUpdateTable(nameInCountLine, records);
    }
    return status;
}

KitroStatus CKitro::listUpdateExtension(const std::string& extensionName) {
    int32_t handle = -1;
    KitroStatus status = handleByName(extensionName, "Failed to get extension, status = ", handle);
    if (status < 0) {
        return status;
    }
    runUpdateCheck();
    // Zero-initialised, so a text field the library leaves unset prints as empty.
    KitroUpdateInfo record{};
    status = kitroCore().KitroGetUpdateInfoByExtId(handle, &record);
    // The header and single row print only on a non-negative status; a failure prints nothing
    // here.
    if (status >= 0) {
        printUpdateHeader();
        printUpdateRow(record);
    }
    return status;
}
