// The one way the directory's operations read a record: under the directory's lock and the
// list's lock, on the list loaded on demand.
#pragma once

#include "Directory/HoplineConnector.h"

namespace VoObjects::Hopline {

// `read` of the record the specifier finds, or `fallback` for an empty specifier, a directory
// that cannot load, or a specifier it does not hold.
template <typename Result, typename Read>
Result lookUp(HoplineConnector& directory, const char* specifier, Result fallback, Read read) {
    if (specifier == nullptr || *specifier == '\0') {
        return fallback;
    }
    ObjectLock hold(directory);
    const HLConnectorAppInfoList* list = directory.appList();
    if (list == nullptr) {
        return fallback;
    }
    HLConnectorAppInfoList::Guard holdList(*list);
    const HLConnectorAppInfo* hit = list->find(specifier);
    return hit == nullptr ? fallback : read(*hit);
}

} // namespace VoObjects::Hopline
