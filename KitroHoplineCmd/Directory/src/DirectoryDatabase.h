// The part of a database-backed directory that both programs share: its session with the
// installed-products database, the store times seen at the last fill, the fill itself and the
// change test behind a refresh.
#pragma once

#include "DatabaseSession.h"
#include "DirectoryReader.h"

#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

#include <cstdint>

namespace VoObjects::Hopline {

class DirectoryDatabase {
public:
    // Opens the session; the session type is the collection type when it is 0, 2, 3 or 4, and
    // 1 otherwise.
    DirectoryDatabase(bool master, int32_t collectionType, const DatabaseBinding& binding,
                      ReaderForm form);

    // "PCD", or for another construction than master with collection type 1, "PCD" with
    // "-master" or "-cache" and the collection's suffix.
    SoString domainName() const;
    // The later of the two stores' modification times; 0 for a store whose time is unknown.
    uint32_t lastModificationTime();
    // Empties and refills `list` and `groups` from the database; false when the walk fails.
    template <class List>
    bool fill(List& list, SoVector<SoString>& groups);
    // Whether a fill has seen the MELQ store's modification time.
    bool hasSeenStoreTimes() const { return melqModTime_ != 0; }
    // Whether either store reports another modification time than the one remembered; the
    // new times are remembered.
    bool storesChanged();

private:
    DatabaseSession session_;
    ReaderForm form_;
    uint32_t melqModTime_ = 0;
    uint32_t pcdModTime_ = 0;
    int32_t collectionType_;
    bool master_;
};

} // namespace VoObjects::Hopline
