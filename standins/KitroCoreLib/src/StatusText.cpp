// The library's text for each of its status codes.
#include "KitroCoreLib/KitroCoreLib.h"

// Returns string literals, which have static storage, so the caller may keep the pointer and must
// not free it.
extern "C" KITRO_CORE_API const char* KitroGetMessage(int32_t status) {
    switch (status) {
    case KITRO_E_NOT_INITIALIZED:
        return "The extension core library is not initialized";
    case KITRO_E_INVALID_ARGUMENT:
        return "Invalid argument";
    case KITRO_E_BAD_CONTEXT:
        return "Invalid context";
    case KITRO_E_BUFFER_TOO_SMALL:
        return "The buffer is too small";
    case KITRO_E_NOT_INSTALLED:
        return "The extension is not installed";
    case KITRO_E_INVALID_HANDLE:
        return "Invalid extension handle";
    case KITRO_E_PACKAGE_NOT_FOUND:
        return "The extension package file was not found";
    case KITRO_E_PACKAGE_INVALID:
        return "The extension package is damaged or not a package";
    case KITRO_E_MANIFEST_INVALID:
        return "The extension package has no valid manifest";
    case KITRO_E_PACKAGE_TOO_LARGE:
        return "The extension package is too large";
    case KITRO_E_STORE:
        return "The extension store cannot be read or written";
    case KITRO_E_NOT_FOR_ALL_USERS:
        return "The extension cannot be installed for all users";
    case KITRO_E_ENCRYPTED_SKIPPED:
        return "The extension is encrypted and was skipped";
    case KITRO_E_NO_UPDATE_CHECK:
        return "No update check has finished";
    case KITRO_E_NO_UPDATE:
        return "No update is available for the extension";
    case KITRO_E_FEED:
        return "The update feed cannot be read";
    default:
        // Any unlisted code lands here: zero or above reads "Success" and an unlisted negative
        // code reads "Unknown error".
        return status >= 0 ? "Success" : "Unknown error";
    }
}
