/*
 * Binds the database entry points to functions linked into this executable, so no shared library
 * is opened. bind fills the table from the linked symbols and always succeeds with a null module,
 * and so release has nothing to close.
 */
#include "Directory/LinkedDatabaseLibrary.h"

namespace VoObjects::Hopline {

bool LinkedDatabaseLibrary::bind(DatabaseFunctions& functions, void*& module) const {
    // Resetting the table first leaves any member not assigned below at its default-constructed
    // value; pdbGetAppLaunchPath is never assigned here.
    functions = DatabaseFunctions();
    functions.pcdOpenSessionNoCreate = &pcdOpenSessionNoCreate;
    functions.pcdCloseSession = &pcdCloseSession;
    functions.pcdGetDomainDataSubdomains = &pcdGetDomainDataSubdomains;
    functions.pcdGetDomainDataKeys = &pcdGetDomainDataKeys;
    functions.pcdGetDomainData = &pcdGetDomainData;
    functions.pcdSetDomainData = &pcdSetDomainData;
    functions.pcdRemoveDomainData = &pcdRemoveDomainData;
    functions.melqOpenSession = &melqOpenSession;
    functions.melqCloseSession = &melqCloseSession;
    functions.melqGetCollectionPayloads = &melqGetCollectionPayloads;
    functions.melqGetPayloadDataKeys = &melqGetPayloadDataKeys;
    functions.melqGetPayloadData = &melqGetPayloadData;
    functions.melqGetPayloads = &melqGetPayloads;
    functions.melqGetLastModTime = &melqGetLastModTime;
    functions.pcdGetLastModTime = &pcdGetLastModTime;
    module = nullptr;
    return true;
}

void LinkedDatabaseLibrary::release(void*) const {}

} // namespace VoObjects::Hopline
