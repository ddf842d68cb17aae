/*
 * Copies a directory's records and group entries into plain vectors while holding the directory's
 * lock and its list's guard, so later comparisons need no lock at all. holdsEqualTarget instead
 * looks up one record directly under the lock.
 */
#include "DirectorySnapshot.h"

#include <algorithm>

namespace VoObjects::Hopline {

DirectorySnapshot takeSnapshot(HoplineConnector& directory) {
    DirectorySnapshot snapshot;
    ObjectLock hold(directory);
    const HLConnectorAppInfoList* list = directory.appList();
    const SoVector<SoString>* groups = directory.groupList();
    if (list == nullptr || groups == nullptr) {
        return snapshot;
    }
    snapshot.loaded = true;
    HLConnectorAppInfoList::Guard holdList(*list);
    // The count and the copies are taken under the list's guard, so every index copied is in
    // range.
    snapshot.targets.resize(static_cast<size_t>(list->count()));
    for (size_t i = 0; i < snapshot.targets.size(); ++i) {
        list->copyAt(static_cast<int32_t>(i), snapshot.targets[i]);
    }
    for (int32_t i = 0; i < groups->count(); ++i) {
        snapshot.groupEntries.push_back(*groups->Get(i));
    }
    return snapshot;
}

bool holdsGroupEntry(const DirectorySnapshot& directory, const SoString& entry) {
    return std::find(directory.groupEntries.begin(), directory.groupEntries.end(), entry) !=
           directory.groupEntries.end();
}

bool holdsEqualTarget(HoplineConnector& directory, const HLConnectorAppInfo& record) {
    ObjectLock hold(directory);
    const HLConnectorAppInfoList* list = directory.appList();
    HLConnectorAppInfo found;
    return list != nullptr && list->copyOut(record.Specifier.data(), found) && found == record;
}

} // namespace VoObjects::Hopline
