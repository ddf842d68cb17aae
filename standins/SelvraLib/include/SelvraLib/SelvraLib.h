/* C interface of the identity-service client library: the accounts signed in on this device,
 * the default user of a client, and access tokens. Programs load it at run time by absolute path
 * and look the functions up by name; the *Function typedefs below are their types.
 *
 * Statuses are signed 32-bit, 0 = success. Texts are zero-terminated UTF-8. Texts the library
 * returns through a `char**` are owned by it until Selvra_releaseData.
 *
 * Accounts come from a JSON file, SELVRA_ACCOUNTS_FILE, by default
 * $XDG_DATA_HOME/orvex/selvra/accounts.json ($XDG_DATA_HOME defaults to $HOME/.local/share):
 *   {"accounts": [{"userId": "u-1", "email": "ada@example.com",
 *                  "accessToken": "token-1", "tokenType": "bearer"}],
 *    "defaultUsers": {"KitroCmd": "u-1"},
 *    "clientSecrets": {"production": "<secret>", "staging": "<secret>"}}
 * "defaultUsers" maps a client id to its default user. When "clientSecrets" is present, a token
 * is given only for the secret of the reference's environment. A missing file means no
 * accounts. */
#ifndef SELVRA_LIB_H
#define SELVRA_LIB_H

#include <stdint.h>

#if defined(SELVRA_LIB_BUILDING)
#define SELVRA_API __attribute__((visibility("default")))
#else
#define SELVRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SELVRA_OK = 0,
    SELVRA_E_INVALID_ARGUMENT = 1,
    SELVRA_E_ACCOUNTS_FILE = 2, /* the accounts file cannot be read or is malformed */
    SELVRA_E_NO_DEFAULT_USER = 3,
    SELVRA_E_NO_ACCOUNTS = 4,
    SELVRA_E_UNKNOWN_USER = 5,
    SELVRA_E_CLIENT_REJECTED = 6, /* wrong client secret for the environment */
    SELVRA_E_OUT_OF_MEMORY = 7
};

/* The caller's request id, kept by the caller for the reference's lifetime. */
typedef struct SelvraRequestId {
    const char* text;
} SelvraRequestId;

/* A reference: one conversation with the identity service. Null means none. */
typedef struct SelvraReference* SelvraRef;

/* Receives the reply of Selvra_fetchAccessToken before that call returns: with status 0 a JSON
 * object with "access_token", "token_type", "expires_in", "email" and "user_id"; otherwise a
 * JSON object with "error". */
typedef void (*SelvraTokenCallback)(int32_t status, const char* reply);

/* Creates a reference for the production (non-zero) or staging (0) environment; null when the
 * request id is missing or empty. */
SELVRA_API SelvraRef Selvra_createRef(const SelvraRequestId* requestId, int32_t production);
/* Releases the reference and clears *ref. */
SELVRA_API int32_t Selvra_releaseRef(SelvraRef* ref);

/* The client's default user: <UserInfo><UserID>..</UserID><Email>..</Email></UserInfo>. */
SELVRA_API int32_t Selvra_fetchDefaultUserInfoForClientId(SelvraRef ref, const char* clientId,
                                                          char** data);
/* Every account: <Accounts><UserData><UserID>..</UserID><Email>..</Email></UserData>...
 * </Accounts>; SELVRA_E_NO_ACCOUNTS when there is none. */
SELVRA_API int32_t Selvra_fetchAccounts(SelvraRef ref, const char* clientId, char** data);
/* A token for the user; `deviceToken` may be empty. The callback runs once, before the call
 * returns, with the same status that the call returns. */
SELVRA_API int32_t Selvra_fetchAccessToken(SelvraRef ref, const char* clientId,
                                           const char* clientSecret, const char* userId,
                                           const char* deviceToken, const char* scope,
                                           SelvraTokenCallback callback);
/* Releases a text returned by the library and clears *data; `kind` must be 0. */
SELVRA_API int32_t Selvra_releaseData(SelvraRef ref, int32_t kind, char** data);

typedef SelvraRef (*Selvra_createRefFunction)(const SelvraRequestId*, int32_t);
typedef int32_t (*Selvra_releaseRefFunction)(SelvraRef*);
typedef int32_t (*Selvra_fetchDefaultUserInfoForClientIdFunction)(SelvraRef, const char*, char**);
typedef int32_t (*Selvra_fetchAccountsFunction)(SelvraRef, const char*, char**);
typedef int32_t (*Selvra_fetchAccessTokenFunction)(SelvraRef, const char*, const char*, const char*,
                                                   const char*, const char*, SelvraTokenCallback);
typedef int32_t (*Selvra_releaseDataFunction)(SelvraRef, int32_t, char**);

#ifdef __cplusplus
}
#endif

#endif /* SELVRA_LIB_H */
