// The walk over the installed-products database that turns application entries, group entries
// and installed products into the directory's records and group list.
#pragma once

#include "DatabaseSession.h"

#include "Directory/HLConnectorAppInfo.h"

#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VoObjects::Hopline {

// What differs between the two programs' readers.
struct ReaderForm {
    // HoplineVersion of a record before its keys are read.
    double newRecordVersion;
    // Whether a failure thrown inside the walk ends it with false instead of passing on.
    bool walkFailuresGiveFalse;
};

ReaderForm messagingReaderForm();
ReaderForm standaloneReaderForm();

// The executable beside an installed product's configuration file: two folders up from the
// file, named by the record's basename and extension ("bat" for a shell tool and "exe"
// otherwise when the record has none). Empty without basename, configuration path or folder.
SoString executablePathFromConfig(const HLConnectorAppInfo& record, const SoString& configPath);

// Walks every subdomain of the session's domain and hands each application entry under the root
// path to `addEntry`, each group entry to `addGroup`.
class PCDIterator {
public:
    explicit PCDIterator(ReaderForm form);
    PCDIterator(const PCDIterator&) = delete;
    PCDIterator& operator=(const PCDIterator&) = delete;
    virtual ~PCDIterator();

    // False without library, when a key list is refused, when the subdomain list is refused
    // for another reason than having no members, and (in the messaging form) on any failure
    // thrown inside.
    bool walk(DatabaseSession& session);
    // Store modification times seen by the walk; 0 when unknown.
    uint32_t melqModTime() const { return melqModTime_; }
    uint32_t pcdModTime() const { return pcdModTime_; }

protected:
    virtual void beginWalk(DatabaseSession&) {}
    virtual void endWalk(DatabaseSession&) {}
    virtual bool beginEntry(DatabaseSession&, const char*, HLConnectorAppInfo&) { return true; }
    virtual bool endEntry(DatabaseSession& session, const char* subdomain,
                          HLConnectorAppInfo& record);
    virtual bool readKey(DatabaseSession& session, const char* subdomain, const char* key,
                         HLConnectorAppInfo& record);
    // A recognised key whose value could not be read; false drops the entry being read.
    virtual bool readFailed(DatabaseSession&, const char*, const char*) { return false; }
    virtual bool addEntry(DatabaseSession& session, HLConnectorAppInfo& record) = 0;
    virtual bool addGroup(DatabaseSession& session, const char* key, const SoString& entry) = 0;

private:
    bool walkEntries(DatabaseSession& session);
    void readEntry(DatabaseSession& session, const char* subdomain, const char* const* keys);
    bool readApplicationKey(DatabaseSession& session, const char* subdomain, const char* key,
                            HLConnectorAppInfo& record);

    ReaderForm form_;
    std::string webDomainSuffix_;
    uint32_t melqModTime_ = 0;
    uint32_t pcdModTime_ = 0;
};

// One installed product's link to an application entry.
struct PayloadJoin {
    SoString code; // the entry path the product names, lower case
    SoString configPath;
    SoString launchPath;
};

// The walker that fills a directory's list and group entries (neither owned).
template <class List>
class PCDInitLists : public PCDIterator {
public:
    PCDInitLists(ReaderForm form, List& list, SoVector<SoString>& groups);

protected:
    // Empties the list and the groups and reads the installed products.
    void beginWalk(DatabaseSession& session) override;
    void endWalk(DatabaseSession& session) override;
    bool addEntry(DatabaseSession& session, HLConnectorAppInfo& record) override;
    bool addGroup(DatabaseSession& session, const char* key, const SoString& entry) override;

private:
    List& list_;
    SoVector<SoString>& groups_;
    std::vector<PayloadJoin> products_;
};

} // namespace VoObjects::Hopline
