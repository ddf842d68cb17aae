// The messaging library's application directory over the installed-products database, which it
// loads at run time; it reloads when either of the database's stores has changed.
#pragma once

#include "Directory/DatabaseBinding.h"
#include "Directory/HoplineConnector.h"

#include <cstdint>
#include <memory>

namespace VoObjects::Hopline {

class DirectoryDatabase;

class PCDConnector : public HoplineConnector {
public:
    // Opens the database session through the library beside the executable. Both programs use
    // master true and collection type 1.
    PCDConnector(const char* ownSpecifier, bool master, int32_t collectionType);
    // The same through another binding of the library's functions.
    PCDConnector(const char* ownSpecifier, bool master, int32_t collectionType,
                 const DatabaseBinding& binding);
    // Closes the session, then forgets the list.
    ~PCDConnector() override;

    bool acceptTarget(const HLConnectorAppInfo& record) override;
    bool reservedHook(void* argument) override;
    // The database takes no group members from the directory.
    bool addGroupMember(const char* member, const char* group, const char* groupVersion) override;
    bool removeGroupMember(const char* member, const char* group,
                           const char* groupVersion) override;
    SoString domainName() override;
    // Clears the directory when a store's modification time changed since the last fill (the
    // next look-up reloads it) and gives true; with `force` reloads at once as the base does.
    // Nothing happens before a fill has seen the stores' times.
    bool refresh(bool force) override;
    uint32_t lastModificationTime() override;
    bool fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) override;
    // True when the directory cannot load (nothing can be ruled out); else whether it holds
    // the specifier.
    bool containsTarget(const char* specifier) override;

private:
    std::unique_ptr<DirectoryDatabase> database_;
};

} // namespace VoObjects::Hopline
