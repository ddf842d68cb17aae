/*
 * Standalone directory connector: a DirectoryDatabase in its standalone reader form, bound by
 * default to the database functions linked into the executable. Domain name, modification time and
 * list filling all go straight to that database.
 */
#include "Directory/StandalonePCDConnector.h"

#include "DirectoryDatabase.h"

#include "Directory/LinkedDatabaseLibrary.h"

namespace VoObjects::Hopline::Standalone {

namespace {

const DatabaseBinding& linkedLibrary() {
    // Made once and kept until exit, since every database built by the short constructor holds a
    // reference to it.
    static const LinkedDatabaseLibrary library;
    return library;
}

} // namespace

PCDConnector::PCDConnector(bool master, int32_t collectionType)
    : PCDConnector(master, collectionType, linkedLibrary()) {}

PCDConnector::PCDConnector(bool master, int32_t collectionType, const DatabaseBinding& binding)
    : database_(std::make_unique<DirectoryDatabase>(master, collectionType, binding,
                                                    standaloneReaderForm())) {}

PCDConnector::~PCDConnector() = default;

SoString PCDConnector::domainName() const {
    return database_->domainName();
}

uint32_t PCDConnector::lastModificationTime() {
    return database_->lastModificationTime();
}

bool PCDConnector::fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) {
    return database_->fill(list, groups);
}

} // namespace VoObjects::Hopline::Standalone
