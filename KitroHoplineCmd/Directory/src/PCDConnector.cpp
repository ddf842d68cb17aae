/*
 * Directory connector for the messaging form, backed by a DirectoryDatabase that reads application
 * records through a database binding. The short constructor uses the shared library beside the
 * executable, and the other constructor takes a binding from the caller. The database fills the
 * lists. refresh acts only after the database has seen the store times, and then only when those
 * times changed or the caller forces it.
 */
#include "Directory/PCDConnector.h"

#include "DirectoryDatabase.h"

#include "Directory/LoadedDatabaseLibrary.h"

namespace VoObjects::Hopline {

namespace {

const DatabaseBinding& libraryBesideExecutable() {
    // One library object for the process, made on first use and kept until exit, so the binding
    // reference held by each connector's database stays valid.
    static const LoadedDatabaseLibrary library;
    return library;
}

} // namespace

PCDConnector::PCDConnector(const char* ownSpecifier, bool master, int32_t collectionType)
    : PCDConnector(ownSpecifier, master, collectionType, libraryBesideExecutable()) {}

PCDConnector::PCDConnector(const char* ownSpecifier, bool master, int32_t collectionType,
                           const DatabaseBinding& binding)
    : HoplineConnector(ownSpecifier),
      database_(std::make_unique<DirectoryDatabase>(master, collectionType, binding,
                                                    messagingReaderForm())) {}

PCDConnector::~PCDConnector() {
    database_.reset();
}

bool PCDConnector::acceptTarget(const HLConnectorAppInfo&) {
    return true;
}

bool PCDConnector::reservedHook(void*) {
    return true;
}

bool PCDConnector::addGroupMember(const char*, const char*, const char*) {
    return false;
}

bool PCDConnector::removeGroupMember(const char*, const char*, const char*) {
    return false;
}

SoString PCDConnector::domainName() {
    return database_->domainName();
}

bool PCDConnector::refresh(bool force) {
    // The store times are shared with fills on other threads: compare them under the lock.
    ObjectLock hold(*this);
    if (!database_->hasSeenStoreTimes()) {
        return false;
    }
    if (!database_->storesChanged() && !force) {
        return false;
    }
    clear();
    // An unforced change only clears and reports true, while a forced one also runs the base
    // class's refresh and returns its result.
    return force ? HoplineConnector::refresh(true) : true;
}

uint32_t PCDConnector::lastModificationTime() {
    return database_->lastModificationTime();
}

bool PCDConnector::fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) {
    return database_->fill(list, groups);
}

bool PCDConnector::containsTarget(const char* specifier) {
    ObjectLock hold(*this);
    const HLConnectorAppInfoList* list = appList();
    HLConnectorAppInfo record;
    // With no list loaded yet, every specifier is reported as contained.
    return list == nullptr || list->copyOut(specifier, record);
}

} // namespace VoObjects::Hopline
