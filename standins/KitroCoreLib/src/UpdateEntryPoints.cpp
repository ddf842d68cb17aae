// C entry points of the update check and of updating.
#include "EntryGuard.h"
#include "Products.h"

#include <cstring>

using namespace kitro_core;

namespace {

// Pairs an installed extension with the feed package offered for it. Both are moved in, so each
// record owns its own copies.
struct PendingUpdate {
    InstalledExtension extension;
    FeedPackage offered;
};

// Rebuilt on every call, never cached. It walks every session extension whose product name equals
// productName and keeps only those with an offer, in the order allExtensions gives.
std::vector<PendingUpdate> updatesOfProduct(const std::string& productName) {
    CoreSession& session = requireSession();
    std::vector<PendingUpdate> updates;
    for (auto& extension : session.allExtensions()) {
        if (productOf(extension).name != productName) {
            continue;
        }
        if (auto offered = session.updateFor(extension)) {
            updates.push_back(PendingUpdate{std::move(extension), std::move(*offered)});
        }
    }
    return updates;
}

void fillRecord(KitroUpdateInfo& record, const PendingUpdate& update) {
    // Zeroing first leaves every byte the copies below do not write at zero.
    std::memset(&record, 0, sizeof record);
    record.handle = requireSession().handleOf(update.extension);
    copyField(record.name, update.extension.manifest.name);
    // version is the offered package's version, while installedVersion below is the one currently
    // installed.
    copyField(record.version, update.offered.manifest.version);
    copyField(record.installedVersion, update.extension.manifest.version);
    copyField(record.productName, productOf(update.extension).name);
    copyField(record.packagePath, update.offered.file.string());
}

} // namespace

extern "C" {

// Starts an update check. Before update info is read, the check is waited for with
// KitroWaitUpdateComplete, as the tests do.
KITRO_CORE_API int32_t KitroStartCheckUpdate(void) {
    return guarded(__func__, [] {
        requireSession().startUpdateCheck();
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroWaitUpdateComplete(void) {
    return guarded(__func__, [] {
        requireSession().waitUpdateCheck();
        return KITRO_OK;
    });
}

// Counts what KitroGetUpdateInfoByProduct would list for the same product. Because the list is
// rebuilt, a later call can see a different number.
KITRO_CORE_API int32_t KitroGetCountOfUpdateExtByProduct(const char* productName, int32_t* count) {
    return guarded(__func__, [&] {
        require(count, "count");
        *count = static_cast<int32_t>(updatesOfProduct(require(productName, "product")).size());
        return KITRO_OK;
    });
}

// Fills up to count records. When more updates exist, the first count records are still written
// and the call then fails: with 3 updates and count 2, records 0 and 1 are filled and
// KITRO_E_BUFFER_TOO_SMALL follows. count 0 with null records is allowed.
KITRO_CORE_API int32_t KitroGetUpdateInfoByProduct(const char* productName, int32_t count,
                                                   KitroUpdateInfo* records) {
    return guarded(__func__, [&] {
        const auto updates = updatesOfProduct(require(productName, "product"));
        // The record array is checked only after the product lookup, so a product error is
        // reported before a bad array.
        if (count < 0 || (count > 0 && records == nullptr)) {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, "bad record array");
        }
        // The cast is safe because count was just checked to be non-negative.
        const size_t filled = std::min(updates.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < filled; ++i) {
            fillRecord(records[i], updates[i]);
        }
        if (updates.size() > filled) {
            throw CoreError(KITRO_E_BUFFER_TOO_SMALL, "more updates than records");
        }
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroGetUpdateInfoByExtId(int32_t handle, KitroUpdateInfo* record) {
    return guarded(__func__, [&] {
        require(record, "record");
        CoreSession& session = requireSession();
        InstalledExtension extension = session.extension(handle);
        auto offered = session.updateFor(extension);
        // An installed extension with no newer feed package is an error here, whereas the
        // by-product calls simply leave it out.
        if (!offered) {
            throw CoreError(KITRO_E_NO_UPDATE, "no update for " + extension.manifest.name);
        }
        fillRecord(*record, PendingUpdate{std::move(extension), std::move(*offered)});
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroUpdateExtension(int32_t handle, const void* reserved) {
    return guarded(__func__, [&] {
        // Any non-null reserved pointer is refused before the session is touched.
        if (reserved != nullptr) {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, "the reserved argument must be null");
        }
        requireSession().update(handle);
        return KITRO_OK;
    });
}

} // extern "C"
