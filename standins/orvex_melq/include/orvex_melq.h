/* C interface of the installed-products database: PCD domains, MELQ collections and launch paths,
 * read through sessions over one store file. */
#ifndef ORVEX_MELQ_H
#define ORVEX_MELQ_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVEX_MELQ_API __attribute__((visibility("default")))

/* Environment variable naming the store file; when it is unset or empty the system default
 * store is used. Every call reads it afresh. */
#define ORVEX_MELQ_STORE_ENV "ORVEX_MELQ_STORE"

/* Result codes. Every function returns ORVEX_MELQ_OK (0) on success. The values 1, 2 and 9 are
 * left unused: readers keep them for their own failures (library not loaded, function missing,
 * no MELQ session), so a logged code tells who failed. */
enum {
    ORVEX_MELQ_OK = 0,
    ORVEX_MELQ_ERROR_ARGUMENT = 3,   /* a required pointer or name is null */
    ORVEX_MELQ_ERROR_HANDLE = 4,     /* a null, unknown, closed or wrong-kind session handle */
    ORVEX_MELQ_ERROR_NOT_FOUND = 5,  /* no such subdomain, key, payload or product code */
    ORVEX_MELQ_ERROR_NO_STORE = 6,   /* the store is missing, unreadable or not a store */
    ORVEX_MELQ_ERROR_STORE = 7,      /* the store failed while being read */
    ORVEX_MELQ_ERROR_NO_MEMBERS = 8, /* the domain or collection has no members */
    ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL = 10,
    ORVEX_MELQ_ERROR_READ_ONLY = 11 /* sessions never change the store */
};

/* Sessions and results.
 * - Opening never creates a store: a missing store gives a non-zero result and a null handle.
 * - Sessions read only; they see changes made by writers after each call's start.
 * - Returned lists are arrays of texts ended by a null pointer. Lists and texts belong to the
 *   session and stay valid until it closes; callers never free them.
 * - On failure an out list or text is set to null, and an out time to 0.
 * - Subdomains, keys, members and payloads come back in the order they were first stored. */

/* PCD sessions. `mode` is accepted and ignored. */
ORVEX_MELQ_API int pcdOpenSessionNoCreate(void** session, int mode);
ORVEX_MELQ_API int pcdCloseSession(void* session);

/* Subdomain paths of a domain; ORVEX_MELQ_ERROR_NO_MEMBERS when it has none. */
ORVEX_MELQ_API int pcdGetDomainDataSubdomains(void* session, int domainType,
                                              const char*** subdomains);
/* Key names of an existing subdomain (possibly none); ORVEX_MELQ_ERROR_NOT_FOUND when the
 * subdomain does not exist. */
ORVEX_MELQ_API int pcdGetDomainDataKeys(void* session, int domainType, const char* subdomain,
                                        const char*** keys);
/* A key's value; ORVEX_MELQ_ERROR_NOT_FOUND when the key is missing. */
ORVEX_MELQ_API int pcdGetDomainData(void* session, int domainType, const char* subdomain,
                                    const char* key, const char** value);
/* Sessions are read-only: both give ORVEX_MELQ_ERROR_READ_ONLY for a valid session. The store is
 * written with the orvex-melq-admin tool. */
ORVEX_MELQ_API int pcdSetDomainData(void* session, int domainType, const char* subdomain,
                                    const char* key, const char* value);
ORVEX_MELQ_API int pcdRemoveDomainData(void* session, int domainType, const char* subdomain,
                                       const char* key);

/* MELQ sessions over the same store. A payload's keys form one set: the integer arguments of
 * the payload calls (domain type, collection kind) are accepted and ignored. */
ORVEX_MELQ_API int melqOpenSession(void** session);
ORVEX_MELQ_API int melqCloseSession(void* session);
/* Payload ids of a collection; ORVEX_MELQ_ERROR_NO_MEMBERS when it has none. */
ORVEX_MELQ_API int melqGetCollectionPayloads(void* session, int collectionKind,
                                             const char* collection, const char*** payloads);
/* Key names of an existing payload (possibly none); ORVEX_MELQ_ERROR_NOT_FOUND otherwise. */
ORVEX_MELQ_API int melqGetPayloadDataKeys(void* session, const char* payload, int domainType,
                                          const char*** keys);
ORVEX_MELQ_API int melqGetPayloadData(void* session, const char* payload, int domainType,
                                      const char* key, const char** value);
/* Every payload of the store; ORVEX_MELQ_ERROR_NO_MEMBERS when there is none. */
ORVEX_MELQ_API int melqGetPayloads(void* session, const char*** payloads);

/* Modification time of the store named by the environment: never 0 for an existing store, and
 * higher after every change (seconds since 1970, moved on by one when changes come faster). */
ORVEX_MELQ_API int melqGetLastModTime(uint32_t* modTime);
ORVEX_MELQ_API int pcdGetLastModTime(uint32_t* modTime);

/* Launch path of an installed product. `size` holds the buffer's size in bytes, terminating zero
 * included. When the path and its zero fit, they are written and `size` becomes the bytes
 * written; otherwise nothing is written, the result is ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL and
 * `size` becomes the size needed. `buffer` may be null when `*size` is 0. */
ORVEX_MELQ_API int pdbGetAppLaunchPath(const char* productCode, char* buffer, uint32_t* size);

/* Close a session of either kind, for callers that hold a handle of unknown kind.
 * pdbCloseSession(NULL) releases nothing and succeeds: no state is kept outside sessions. */
ORVEX_MELQ_API int mdbCloseSession(void* session);
ORVEX_MELQ_API int pdbCloseSession(void* session);

/* Function types, for callers that resolve the functions by name at run time. */
typedef int (*pcdOpenSessionNoCreate_t)(void**, int);
typedef int (*pcdCloseSession_t)(void*);
typedef int (*pcdGetDomainDataSubdomains_t)(void*, int, const char***);
typedef int (*pcdGetDomainDataKeys_t)(void*, int, const char*, const char***);
typedef int (*pcdGetDomainData_t)(void*, int, const char*, const char*, const char**);
typedef int (*pcdSetDomainData_t)(void*, int, const char*, const char*, const char*);
typedef int (*pcdRemoveDomainData_t)(void*, int, const char*, const char*);
typedef int (*melqOpenSession_t)(void**);
typedef int (*melqCloseSession_t)(void*);
typedef int (*melqGetCollectionPayloads_t)(void*, int, const char*, const char***);
typedef int (*melqGetPayloadDataKeys_t)(void*, const char*, int, const char***);
typedef int (*melqGetPayloadData_t)(void*, const char*, int, const char*, const char**);
typedef int (*melqGetPayloads_t)(void*, const char***);
typedef int (*melqGetLastModTime_t)(uint32_t*);
typedef int (*pcdGetLastModTime_t)(uint32_t*);
typedef int (*pdbGetAppLaunchPath_t)(const char*, char*, uint32_t*);
typedef int (*mdbCloseSession_t)(void*);
typedef int (*pdbCloseSession_t)(void*);

#ifdef __cplusplus
}
#endif

#endif /* ORVEX_MELQ_H */
