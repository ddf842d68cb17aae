// C entry points for the library's life cycle, the operations that change the stores, and the
// settings.
#include "CoreSettings.h"
#include "EntryGuard.h"

using namespace kitro_core;

namespace {

// Requires both a session and a non-null part, then tells the session which kind of context it was
// given; the same pointer is returned.
void* contextPart(void* part, ContextPart kind) {
    requireSession().useContextPart(require(part, "context"), kind);
    return part;
}

} // namespace

extern "C" {

// Every argument is checked before the session is touched, so a refused call creates no session.
// Only the product family must be non-empty; empty locale and source texts pass.
KITRO_CORE_API int32_t KitroInit(const char* locale, const char* productFamily,
                                 const char* sourceName, const char* sourceVersion, void* context) {
    return guarded(__func__, [&] {
        require(locale, "locale");
        require(sourceName, "source name");
        require(sourceVersion, "source version");
        if (*require(productFamily, "product family") == '\0') {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, "the product family is empty");
        }
        require(context, "context");
        auto& session = currentSession();
        // Only the first call creates a session, reading settings from the environment; later
        // calls keep that session and its settings and just refill the caller's context.
        if (!session) {
            session = std::make_unique<CoreSession>(CoreSettings::fromEnvironment());
        }
        session->fillContext(context);
        session->log().write(LogLevel::Info, std::string("initialised for ") + sourceName + " " +
                                                 sourceVersion + ", product family " +
                                                 productFamily + ", locale " + locale);
        return KITRO_OK;
    });
}

// Resetting an empty session pointer does nothing, so calling this twice or before KitroInit still
// returns KITRO_OK.
KITRO_CORE_API int32_t KitroTerminate(void) {
    return guarded(__func__, [] {
        currentSession().reset();
        return KITRO_OK;
    });
}

// The handle pointer is checked before installing, so a null handle fails before any package is
// touched.
KITRO_CORE_API int32_t KitroInstallExtension(const char* packagePath, void* installContext,
                                             int32_t* handle) {
    return guarded(__func__, [&] {
        require(handle, "handle");
        contextPart(installContext, ContextPart::Install);
        *handle =
            requireSession().install(require(packagePath, "package path"), Scope::CurrentUser);
        return KITRO_OK;
    });
}

// Installs for all users; whatever install returns is discarded, so the caller gets no handle.
KITRO_CORE_API int32_t KitroInstallExtensionForAll(const char* packagePath, void* installContext) {
    return guarded(__func__, [&] {
        contextPart(installContext, ContextPart::Install);
        requireSession().install(require(packagePath, "package path"), Scope::AllUsers);
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroRemoveExtension(int32_t handle, void* removeContext) {
    return guarded(__func__, [&] {
        contextPart(removeContext, ContextPart::Remove);
        requireSession().remove(handle);
        return KITRO_OK;
    });
}

// Unlike KitroRemoveExtension, which takes a handle, this removal goes by extension name.
KITRO_CORE_API int32_t KitroRemoveExtensionForAll(const char* name, void* removeContext) {
    return guarded(__func__, [&] {
        contextPart(removeContext, ContextPart::Remove);
        requireSession().removeForAll(require(name, "name"));
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroEnableExtension(int32_t handle, void* enableContext) {
    return guarded(__func__, [&] {
        contextPart(enableContext, ContextPart::Enable);
        requireSession().setEnabled(handle, true);
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroDisableExtension(int32_t handle, void* disableContext) {
    return guarded(__func__, [&] {
        contextPart(disableContext, ContextPart::Disable);
        requireSession().setEnabled(handle, false);
        return KITRO_OK;
    });
}

// The texts are only checked and not stored; the session merely records a sign-in. The access
// token and token type must be non-empty, while the account id and profile data may be empty.
KITRO_CORE_API int32_t KitroSetSelvraCredentials(const char* accessToken, const char* tokenType,
                                                 const char* accountId, const char* profileData) {
    return guarded(__func__, [&] {
        // Empty token texts sign nobody in; taking them would block a later, real sign-in.
        if (*require(accessToken, "access token") == '\0' ||
            *require(tokenType, "token type") == '\0') {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, "empty token");
        }
        require(accountId, "account id");
        require(profileData, "profile data");
        requireSession().markSignedIn();
        return KITRO_OK;
    });
}

// Any non-zero value counts as true.
KITRO_CORE_API int32_t KitroSetIsFromDir(int32_t fromDirectory) {
    return guarded(__func__, [&] {
        requireSession().setFromDirectory(fromDirectory != 0);
        return KITRO_OK;
    });
}

KITRO_CORE_API int32_t KitroSetSkipEncrypted(int32_t skip) {
    return guarded(__func__, [&] {
        requireSession().setSkipEncrypted(skip != 0);
        return KITRO_OK;
    });
}

// On an unknown level the session's level stays unchanged; the message can quote level because
// require has already rejected a null.
KITRO_CORE_API int32_t KitroSetLoggingLevel(const char* level) {
    return guarded(__func__, [&] {
        LogLevel parsed;
        if (!CoreLog::parseLevel(require(level, "level"), parsed)) {
            throw CoreError(KITRO_E_INVALID_ARGUMENT, std::string("unknown log level ") + level);
        }
        requireSession().log().setLevel(parsed);
        return KITRO_OK;
    });
}

// Returns a bool directly and runs outside guarded, so no status or failure is reported.
KITRO_CORE_API bool KitroIsProd(void) {
    return isProductionEnvironment();
}

} // extern "C"
