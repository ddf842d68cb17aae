// The messaging library's application directory: which target applications exist, where their
// executables are, how they are grouped, and which message security they expect. Subclasses
// say where the records come from.
#pragma once

#include "Directory/HLConnectorAppInfoList.h"

#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

#include <cstdint>

namespace VoObjects::Hopline {

// Loaded on first use: the list and the group entries are filled by `fillList` and kept until
// `clear`. A look-up before a successful load, on an empty specifier, or of a specifier the
// directory does not hold gives the operation's default. Every operation that touches the
// list or the groups holds the directory's lock and, inside it, the list's lock; both are
// recursive, and results are copies.
class HoplineConnector : public SoLockable {
public:
    // `ownSpecifier` names the application that creates the directory.
    explicit HoplineConnector(const char* ownSpecifier);
    ~HoplineConnector() override;

    // Appends the directory's diagnostics records, under the path `pathPrefix` + "/targets".
    virtual void diagnostics(SoString& out, const char* pathPrefix);
    // The member of `group` that `target` stands for, seen from the member `source`.
    virtual SoString resolveInGroup(const char* source, const char* target, const char* group);
    // The group of the highest group version that lists the specifier, with that version in
    // `groupVersion` (when given); empty when none.
    virtual SoString groupOf(const char* specifier, SoString* groupVersion);
    // The installed (or running) member of application `application` in that group version.
    virtual SoString groupMember(const char* application, const char* group,
                                 const char* groupVersion);
    // Loads on demand; true when the list is loaded.
    virtual bool isLoaded();
    // Starts the target with `parameters`, shown or minimised; true when started.
    virtual bool launchTarget(const char* specifier, const SoString& parameters, bool show,
                              void* unused);
    virtual int32_t targetCount();
    // The specifier of target `index`; -1 gives the own specifier, even before a load.
    virtual SoString targetSpecifier(int32_t index);
    // The display name of the target that application, version and locale resolve to; its
    // executable's file name when it has none.
    virtual SoString displayName(const char* application, const char* version, const char* locale);
    // Brings the target's main window to the front.
    virtual void activateTarget(const char* specifier);
    // The executable path (any endpoint suffix of the specifier ignored); empty when none.
    virtual SoString targetPath(const char* specifier);
    // False unless the specifier resolves to an installed target that supports the editor.
    virtual bool supportsQTK(const char* specifier);
    virtual bool isShellTool(const char* specifier);
    // True for a specifier the directory does not hold.
    virtual bool messageAuthentication(const char* specifier);
    virtual bool messageDigest(const char* specifier);
    virtual SoString bundleIdentifier(const char* specifier);
    virtual SoString executableBasename(const char* specifier);
    virtual SoString executableExtension(const char* specifier);
    // The target's dictionary name, "none" when the target has none; empty for a specifier
    // the directory does not hold.
    virtual SoString omvDictionary(const char* specifier);
    virtual SoString developerInstallPath(const char* specifier);
    virtual SoString redirectTo(const char* specifier);
    // Loads on demand; gives the pid to the record of exactly that specifier.
    virtual bool setProcessId(const char* specifier, int32_t pid);
    virtual int32_t processId(const char* specifier);
    // Forgets the list and the groups; the next look-up loads them again.
    virtual void clear();
    // Whether a target from outside the source may be added.
    virtual bool acceptTarget(const HLConnectorAppInfo& record) = 0;
    virtual bool addTarget(const char* specifier, const char* path, int32_t unusedA,
                           int32_t unusedB, bool flag);
    virtual bool reservedHook(void* argument) = 0;
    virtual bool removeTarget(const char* specifier, const char* displayName);
    virtual bool addGroupMember(const char* member, const char* group,
                                const char* groupVersion) = 0;
    virtual bool removeGroupMember(const char* member, const char* group,
                                   const char* groupVersion) = 0;
    // The name of the source the records come from.
    virtual SoString domainName() = 0;
    // The configuration XML of one target, or of the groups for "groups".
    virtual SoString writeConfiguration(const char* name);
    virtual bool mergeFrom(HoplineConnector& other);
    // Removes every target and group member from the source, then clears; true when none
    // failed.
    virtual bool removeAll();
    // Reloads; with `force` also looks for known targets that run without being installed.
    virtual bool refresh(bool force);
    virtual uint32_t lastModificationTime();
    virtual bool equals(HoplineConnector& other);
    // Empties and fills the list and the group entries from the source; true when it could
    // be read.
    virtual bool fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) = 0;
    virtual bool validate(HoplineConnector& other);
    virtual bool containsTarget(const char* specifier);
    virtual bool addRunningBuiltIns();

    // The list, loading it on demand; null when the last fill failed. The pointer is valid
    // while the caller holds the directory's lock.
    HLConnectorAppInfoList* appList();
    // The group entries, loading them on demand.
    SoVector<SoString>* groupList();
    // Adds a record from outside the source; false when it has no specifier or path, when a
    // record of that specifier is listed and cannot be replaced, or when the directory does
    // not accept it.
    bool registerTarget(const HLConnectorAppInfo& record);

    const SoString& ownSpecifier() const { return ownSpecifier_; }

private:
    SoString resolveGroupMember(const char* target, const char* candidate);

    SoVector<SoString>* groups_ = nullptr;
    HLConnectorAppInfoList* list_ = nullptr;
    bool loaded_ = false;
    SoString ownSpecifier_;
};

} // namespace VoObjects::Hopline
