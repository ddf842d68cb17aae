/* Compiled as C: the header is valid C, and each function type given for run-time lookup
 * matches its function (a mismatch is an incompatible-pointer warning, an error here). */
#include "orvex_melq.h"

#include <stddef.h>

/* Returning the table's address keeps it referenced, so the static table draws no unused-variable
   warning while every initialiser is still type-checked. */
const void* orvexMelqFunctionTypesCheck(void) {
    /* Each member has the header's pointer type for the function whose name it bears, and the
       initialisers below are positional, so an added function needs its member and its initialiser
       at the same place in both lists. */
    static const struct {
        pcdOpenSessionNoCreate_t pcdOpenSessionNoCreate;
        pcdCloseSession_t pcdCloseSession;
        pcdGetDomainDataSubdomains_t pcdGetDomainDataSubdomains;
        pcdGetDomainDataKeys_t pcdGetDomainDataKeys;
        pcdGetDomainData_t pcdGetDomainData;
        pcdSetDomainData_t pcdSetDomainData;
        pcdRemoveDomainData_t pcdRemoveDomainData;
        melqOpenSession_t melqOpenSession;
        melqCloseSession_t melqCloseSession;
        melqGetCollectionPayloads_t melqGetCollectionPayloads;
        melqGetPayloadDataKeys_t melqGetPayloadDataKeys;
        melqGetPayloadData_t melqGetPayloadData;
        melqGetPayloads_t melqGetPayloads;
        melqGetLastModTime_t melqGetLastModTime;
        pcdGetLastModTime_t pcdGetLastModTime;
        pdbGetAppLaunchPath_t pdbGetAppLaunchPath;
        mdbCloseSession_t mdbCloseSession;
        pdbCloseSession_t pdbCloseSession;
    } table = {
        pcdOpenSessionNoCreate,    pcdCloseSession,        pcdGetDomainDataSubdomains,
        pcdGetDomainDataKeys,      pcdGetDomainData,       pcdSetDomainData,
        pcdRemoveDomainData,       melqOpenSession,        melqCloseSession,
        melqGetCollectionPayloads, melqGetPayloadDataKeys, melqGetPayloadData,
        melqGetPayloads,           melqGetLastModTime,     pcdGetLastModTime,
        pdbGetAppLaunchPath,       mdbCloseSession,        pdbCloseSession,
    };
    /* The table has static storage, so the returned address stays valid after the call. */
    return &table;
}
