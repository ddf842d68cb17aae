/* C interface of the extension core library: installs, removes, enables, disables, lists and
 * updates add-on extensions of the maker's products.
 *
 * Every function returns a signed 32-bit status unless said otherwise: 0 or more is success,
 * a negative value a failure whose text KitroGetMessage gives. Texts are zero-terminated 8-bit
 * strings; the caller owns every buffer it passes.
 *
 * Where the library keeps things (absolute paths; read once by KitroInit):
 *   KITRO_CORE_USER_STORE       per-user extensions   default $XDG_DATA_HOME/orvex/kitro-core/user
 *   KITRO_CORE_ALL_USERS_STORE  all-users extensions  default
 * $XDG_DATA_HOME/orvex/kitro-core/all-users KITRO_CORE_FEED             update packages default
 * $XDG_DATA_HOME/orvex/kitro-core/feed KITRO_CORE_LOG              the library's log     default
 * $XDG_DATA_HOME/orvex/kitro-core/KitroCoreLib.log KITRO_CORE_ENVIRONMENT      "staging" makes
 * KitroIsProd false
 * ($XDG_DATA_HOME defaults to $HOME/.local/share.)
 *
 * A package (.qpak or .wdq) is a zip archive with "manifest.json" at its root:
 *   {"name": "Hello", "version": "1.2.0", "id": "com.example.hello", "storeName": "Example",
 *    "product": {"name": "KTZQ", "displayName": "Kitro ZQ", "version": "7.0"},
 *    "allUsers": true, "encrypted": false}
 * Only "name" and "version" are required. An extension without "product" belongs to the
 * product "Others". Installed extensions are listed under their product's display name,
 * "Kitro ZQ (ver 7.0)" above. */
#ifndef KITRO_CORE_LIB_H
#define KITRO_CORE_LIB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(KITRO_CORE_LIB_BUILDING)
#define KITRO_CORE_API __attribute__((visibility("default")))
#else
#define KITRO_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes of the library. */
enum {
    KITRO_OK = 0,
    KITRO_E_NOT_INITIALIZED = -400,
    KITRO_E_INVALID_ARGUMENT = -401,
    KITRO_E_BAD_CONTEXT = -402,
    KITRO_E_BUFFER_TOO_SMALL = -403,
    KITRO_E_NOT_INSTALLED = -404,
    KITRO_E_INVALID_HANDLE = -405,
    KITRO_E_PACKAGE_NOT_FOUND = -410,
    KITRO_E_PACKAGE_INVALID = -411,
    KITRO_E_MANIFEST_INVALID = -412,
    KITRO_E_PACKAGE_TOO_LARGE = -413,
    KITRO_E_STORE = -420,
    KITRO_E_NOT_FOR_ALL_USERS = -424,
    KITRO_E_ENCRYPTED_SKIPPED = -425,
    KITRO_E_NO_UPDATE_CHECK = -430,
    KITRO_E_NO_UPDATE = -431,
    KITRO_E_FEED = -432
};

/* The context record that KitroInit fills; the caller hands the library the address of one
 * part of it per kind of operation. */
#define KITRO_CONTEXT_SIZE 80
#define KITRO_CONTEXT_INSTALL_OFFSET 12
#define KITRO_CONTEXT_ENABLE_OFFSET 44
#define KITRO_CONTEXT_DISABLE_OFFSET 56
#define KITRO_CONTEXT_REMOVE_OFFSET 68

/* Buffers of product display names and product names. */
#define KITRO_PRODUCT_NAME_SIZE 64

/* Extension state of KitroGetExtensionStatus. */
#define KITRO_EXTENSION_DISABLED 0
#define KITRO_EXTENSION_ENABLED 1

/* What KitroGetExtensionMetadataStruct writes (8892 bytes). */
typedef struct KitroExtensionMetadata {
    int32_t handle;
    char name[512];
    char version[256];
    char productName[KITRO_PRODUCT_NAME_SIZE];
    char productDisplayName[KITRO_PRODUCT_NAME_SIZE]; /* with its version part */
    char reserved1[928];
    int32_t enabled;  /* non-zero = enabled */
    int32_t allUsers; /* non-zero = installed for all users */
    char installPath[4096];
    char reserved2[2448];
    char id[256];
    char storeName[256];
} KitroExtensionMetadata;

/* What the update-information functions write (6472 bytes each, laid out in arrays). */
typedef struct KitroUpdateInfo {
    int32_t handle;
    int32_t reserved0;
    char name[256];
    char version[64]; /* the update's version */
    char installedVersion[64];
    char productName[KITRO_PRODUCT_NAME_SIZE];
    char packagePath[4096];
    char reserved1[1920];
} KitroUpdateInfo;

#ifdef __cplusplus
static_assert(sizeof(KitroExtensionMetadata) == 8892, "metadata record size");
static_assert(offsetof(KitroExtensionMetadata, name) == 4, "metadata name offset");
static_assert(offsetof(KitroExtensionMetadata, version) == 516, "metadata version offset");
static_assert(offsetof(KitroExtensionMetadata, enabled) == 1828, "metadata enabled offset");
static_assert(offsetof(KitroExtensionMetadata, id) == 8380, "metadata id offset");
static_assert(offsetof(KitroExtensionMetadata, storeName) == 8636, "metadata store offset");
static_assert(sizeof(KitroUpdateInfo) == 6472, "update record size");
static_assert(offsetof(KitroUpdateInfo, name) == 8, "update name offset");
static_assert(offsetof(KitroUpdateInfo, version) == 264, "update version offset");
#endif

/* Life cycle. KitroInit fills the KITRO_CONTEXT_SIZE-byte context record; KitroTerminate may
 * be called without KitroInit. */
KITRO_CORE_API int32_t KitroInit(const char* locale, const char* productFamily,
                                 const char* sourceName, const char* sourceVersion, void* context);
KITRO_CORE_API int32_t KitroTerminate(void);

/* Install, remove, enable, disable. The context part is the context record plus the
 * matching KITRO_CONTEXT_*_OFFSET. Installing a name that is installed replaces it. */
KITRO_CORE_API int32_t KitroInstallExtension(const char* packagePath, void* installContext,
                                             int32_t* handle);
/* KITRO_E_NOT_FOR_ALL_USERS when the package says "allUsers": false. */
KITRO_CORE_API int32_t KitroInstallExtensionForAll(const char* packagePath, void* installContext);
KITRO_CORE_API int32_t KitroRemoveExtension(int32_t handle, void* removeContext);
KITRO_CORE_API int32_t KitroRemoveExtensionForAll(const char* name, void* removeContext);
KITRO_CORE_API int32_t KitroEnableExtension(int32_t handle, void* enableContext);
KITRO_CORE_API int32_t KitroDisableExtension(int32_t handle, void* disableContext);

/* Extensions. A name installed for the current user hides the same name for all users. */
KITRO_CORE_API int32_t KitroGetExtensionHandleByName(const char* name, int32_t* handle);
/* With a null buffer, writes the size needed (terminator included) to *size. With a buffer,
 * fills it when bufferSize is large enough, else KITRO_E_BUFFER_TOO_SMALL. */
KITRO_CORE_API int32_t KitroGetExtensionName(int32_t handle, uint32_t bufferSize, char* buffer,
                                             uint32_t* size);
KITRO_CORE_API int32_t KitroGetExtensionVersion(int32_t handle, uint32_t bufferSize, char* buffer,
                                                uint32_t* size);
KITRO_CORE_API int32_t KitroGetExtensionStatus(int32_t handle, int32_t* state);
KITRO_CORE_API int32_t KitroGetExtensionMetadataStruct(int32_t handle,
                                                       KitroExtensionMetadata* metadata);

/* The text for a status; owned by the library, never null. */
KITRO_CORE_API const char* KitroGetMessage(int32_t status);

/* Products: every product that an installed extension names, sorted by display name, and
 * "Others" last when an extension names none. Lists write at most `count` entries into
 * KITRO_PRODUCT_NAME_SIZE-byte buffers and fail with KITRO_E_BUFFER_TOO_SMALL when there are
 * more; buffers beyond the last entry are emptied. */
KITRO_CORE_API int32_t KitroGetCountOfProduct(int32_t* count);
KITRO_CORE_API int32_t KitroGetProductsList(int32_t count, char** displayNames);
/* Versions of a product given by its display name without version ("Kitro ZQ"). */
KITRO_CORE_API int32_t KitroGetCountOfProductVersions(int32_t* count, const char* displayName);
KITRO_CORE_API int32_t KitroGetProductVersionsList(int32_t count, char** displayNames,
                                                   const char* displayName);
/* Writes the product name, or an empty text when no product has that display name (with or
 * without its version part). */
KITRO_CORE_API int32_t KitroGetProductNameByProductDisplayName(const char* displayName,
                                                               char* productName);
/* Extensions of a display name: with its version part, of that version; without, of every
 * version; "Others" or "others", of no product. Handles in name order. */
KITRO_CORE_API int32_t KitroGetExtensionCountOfProductByDisplayName(const char* displayName,
                                                                    int32_t* count);
KITRO_CORE_API int32_t KitroGetExtensionsListOfProductByDisplayName(const char* displayName,
                                                                    int32_t count,
                                                                    int32_t* handles);

/* Updates. The check reads every package of the feed folder; the other update functions
 * answer from the last finished check (KITRO_E_NO_UPDATE_CHECK before the first). */
KITRO_CORE_API int32_t KitroStartCheckUpdate(void);
KITRO_CORE_API int32_t KitroWaitUpdateComplete(void);
KITRO_CORE_API int32_t KitroGetCountOfUpdateExtByProduct(const char* productName, int32_t* count);
KITRO_CORE_API int32_t KitroGetUpdateInfoByProduct(const char* productName, int32_t count,
                                                   KitroUpdateInfo* records);
/* KITRO_E_NO_UPDATE when the extension has no newer package in the feed. */
KITRO_CORE_API int32_t KitroGetUpdateInfoByExtId(int32_t handle, KitroUpdateInfo* record);
/* Installs the newer package in the extension's own store, keeping its enabled state; 0 and
 * nothing changed when there is none. `reserved` must be null. */
KITRO_CORE_API int32_t KitroUpdateExtension(int32_t handle, const void* reserved);

/* Settings. An empty access token or token type is refused with KITRO_E_INVALID_ARGUMENT. */
KITRO_CORE_API int32_t KitroSetSelvraCredentials(const char* accessToken, const char* tokenType,
                                                 const char* accountId, const char* profileData);
KITRO_CORE_API int32_t KitroSetIsFromDir(int32_t fromDirectory);
/* Non-zero: later installs of packages that say "encrypted": true fail with
 * KITRO_E_ENCRYPTED_SKIPPED. */
KITRO_CORE_API int32_t KitroSetSkipEncrypted(int32_t skip);
/* "all", "info" or "warning" (any letter case) turn the library's log on at that level,
 * "none" turns it off. */
KITRO_CORE_API int32_t KitroSetLoggingLevel(const char* level);
/* True for the production identity environment, false for staging. */
KITRO_CORE_API bool KitroIsProd(void);

#ifdef __cplusplus
}
#endif

#endif /* KITRO_CORE_LIB_H */
