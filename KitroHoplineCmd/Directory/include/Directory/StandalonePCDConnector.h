// The application directory in the form the extension tool carries: no messaging, one thread,
// the installed-products database functions linked into the program. It only fills lists.
#pragma once

#include "Directory/DatabaseBinding.h"
#include "Directory/HLConnectorAppInfoList.h"

#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

#include <cstdint>
#include <memory>

namespace VoObjects::Hopline {
class DirectoryDatabase;
}

namespace VoObjects::Hopline::Standalone {

class PCDConnector {
public:
    // Opens the database session through the linked library. The tool uses master true and
    // collection type 1.
    PCDConnector(bool master, int32_t collectionType);
    // The same through another binding of the library's functions.
    PCDConnector(bool master, int32_t collectionType, const DatabaseBinding& binding);
    // Closes what the session opened.
    ~PCDConnector();
    PCDConnector(const PCDConnector&) = delete;
    PCDConnector& operator=(const PCDConnector&) = delete;

    SoString domainName() const;
    uint32_t lastModificationTime();
    // Empties and refills the list and the group entries (texts the caller deletes) from the
    // database; false when the database could not be read. Records read from the database
    // start with HoplineVersion 0.0, and a failure thrown while reading passes on.
    bool fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups);

private:
    std::unique_ptr<DirectoryDatabase> database_;
};

} // namespace VoObjects::Hopline::Standalone
