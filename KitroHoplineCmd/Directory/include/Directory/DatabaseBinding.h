// How a directory reaches the installed-products database library: the table of its functions
// and the binding that fills it for each session.
#pragma once

#include "orvex_melq.h"

namespace VoObjects::Hopline {

// The functions the directory reader may call; a null entry is a function the library lacks.
struct DatabaseFunctions {
    pcdOpenSessionNoCreate_t pcdOpenSessionNoCreate = nullptr;
    pcdCloseSession_t pcdCloseSession = nullptr;
    pcdGetDomainDataSubdomains_t pcdGetDomainDataSubdomains = nullptr;
    pcdGetDomainDataKeys_t pcdGetDomainDataKeys = nullptr;
    pcdGetDomainData_t pcdGetDomainData = nullptr;
    pcdSetDomainData_t pcdSetDomainData = nullptr;
    pcdRemoveDomainData_t pcdRemoveDomainData = nullptr;
    melqOpenSession_t melqOpenSession = nullptr;
    melqCloseSession_t melqCloseSession = nullptr;
    melqGetCollectionPayloads_t melqGetCollectionPayloads = nullptr;
    melqGetPayloadDataKeys_t melqGetPayloadDataKeys = nullptr;
    melqGetPayloadData_t melqGetPayloadData = nullptr;
    melqGetPayloads_t melqGetPayloads = nullptr;
    melqGetLastModTime_t melqGetLastModTime = nullptr;
    pcdGetLastModTime_t pcdGetLastModTime = nullptr;
    pdbGetAppLaunchPath_t pdbGetAppLaunchPath = nullptr;
};

// Binds the functions for one database session and releases them when the session closes.
class DatabaseBinding {
public:
    DatabaseBinding() = default;
    DatabaseBinding(const DatabaseBinding&) = delete;
    DatabaseBinding& operator=(const DatabaseBinding&) = delete;
    virtual ~DatabaseBinding();

    // Fills `functions` and gives the handle that `release` takes back; false when the library
    // is not available (nothing to release then).
    virtual bool bind(DatabaseFunctions& functions, void*& module) const = 0;
    virtual void release(void* module) const = 0;
    // A resident library is part of the program: releasing it changes nothing, and its
    // functions stay callable.
    virtual bool isResident() const { return false; }
};

} // namespace VoObjects::Hopline
