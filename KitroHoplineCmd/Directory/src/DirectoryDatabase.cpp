/*
 * Maps a collection type to a session type and a name suffix. Keeps the store times seen at the
 * last fill so a refresh can tell whether either store changed.
 */
#include "DirectoryDatabase.h"

#include "Directory/HLConnectorAppInfoList.h"

namespace VoObjects::Hopline {

namespace {

// Example: 2 gives 2, while 1, 5 or -1 give 1.
int32_t sessionTypeFor(int32_t collectionType) {
    switch (collectionType) {
    case 0:
    case 2:
    case 3:
    case 4:
        return collectionType;
    default:
        return 1;
    }
}

const char* collectionSuffix(int32_t collectionType) {
    switch (collectionType) {
    case 0:
        return "-installer";
    case 1:
        return "-pluvo";
    case 2:
        return "-dulp";
    case 3:
        return "-wrix";
    case 4:
        return "-krev";
    default:
        return "";
    }
}

// A successful query whose value differs from the stored one replaces it.
bool takeNewTime(int result, uint32_t seen, uint32_t& stored) {
    if (result != ORVEX_MELQ_OK || seen == stored) {
        return false;
    }
    stored = seen;
    return true;
}

} // namespace

DirectoryDatabase::DirectoryDatabase(bool master, int32_t collectionType,
                                     const DatabaseBinding& binding, ReaderForm form)
    : session_(master, sessionTypeFor(collectionType), binding), form_(form),
      collectionType_(collectionType), master_(master) {}

SoString DirectoryDatabase::domainName() const {
    SoString name("PCD");
    // Example: master with type 1 gives "PCD"; non-master type 1 gives "PCD-cache-pluvo"; master
    // type 9 gives "PCD-master".
    if (!(master_ && collectionType_ == 1)) {
        name.append(master_ ? "-master" : "-cache");
        name.append(collectionSuffix(collectionType_));
    }
    return name;
}

uint32_t DirectoryDatabase::lastModificationTime() {
    uint32_t melq = 0;
    uint32_t pcd = 0;
    session_.queryMelqModTime(&melq);
    session_.queryPcdModTime(&pcd);
    // Each query zeroes its output first, so an unknown store time counts as 0.
    return melq > pcd ? melq : pcd;
}

template <class List>
bool DirectoryDatabase::fill(List& list, SoVector<SoString>& groups) {
    // The guard spans the clear and the walk, so other holders of the list's lock never see it
    // half filled.
    typename List::Guard hold(list);
    list.clear();
    PCDInitLists<List> walker(form_, list, groups);
    const bool filled = walker.walk(session_);
    // The walker's times are stored even when the walk fails.
    melqModTime_ = walker.melqModTime();
    pcdModTime_ = walker.pcdModTime();
    return filled;
}

bool DirectoryDatabase::storesChanged() {
    uint32_t melq = 0;
    uint32_t pcd = 0;
    const int melqResult = session_.queryMelqModTime(&melq);
    const int pcdResult = session_.queryPcdModTime(&pcd);
    // Both comparisons run before the or, so each store's new time is remembered.
    const bool melqChanged = takeNewTime(melqResult, melq, melqModTime_);
    const bool pcdChanged = takeNewTime(pcdResult, pcd, pcdModTime_);
    return melqChanged || pcdChanged;
}

// fill is defined in this file, so it is instantiated here for both list forms.
template bool DirectoryDatabase::fill(HLConnectorAppInfoList&, SoVector<SoString>&);
template bool DirectoryDatabase::fill(Standalone::HLConnectorAppInfoList&, SoVector<SoString>&);

} // namespace VoObjects::Hopline
