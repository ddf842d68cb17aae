// The commands of CKitro that act on one installed extension by its name.
#include "CKitro.h"

#include "ExtensionTexts.h"

#include <iostream>

namespace {

constexpr const char* kRemoveOperation = "uninstall";
constexpr const char* kHandleFailure =
    "Failed to get extension handle by extension name, status = ";

} // namespace

// Sets `handle` to -1, then lets the core library look up the extension called `name`. On a
// negative status it prints `failureText` followed by the status. The library's status is returned
// unchanged, and callers stop on any negative value.
KitroStatus CKitro::handleByName(const std::string& name, const char* failureText,
                                 int32_t& handle) {
    handle = -1;
    const KitroStatus status = kitroCore().KitroGetExtensionHandleByName(name.c_str(), &handle);
    if (status < 0) {
        std::cout << failureText << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::remove(const std::string& name) {
    std::cout << "Removing " << name << std::endl;
    // Only remove and removeForAll sign in first; enable, disable and update go straight to the
    // handle lookup.
    signInUnlessCredentialsSet();
    int32_t handle = -1;
    KitroStatus status = handleByName(name, kHandleFailure, handle);
    if (status < 0) {
        return status;
    }
    // The version is read before the removal call so that notifyResult below can carry it; only
    // the text of the answer is used.
    const std::string version =
        readExtensionText(kitroCore().KitroGetExtensionVersion, handle).text;
    status = kitroCore().KitroRemoveExtension(handle, contextPart(KITRO_CONTEXT_REMOVE_OFFSET));
    if (status < 0) {
        std::cout << "Failed to remove " << name << ", status = " << status << std::endl;
    }
    // Every outcome, failures included, is passed to notifyResult; a null message from the library
    // becomes an empty text.
    const char* message = kitroCore().KitroGetMessage(status);
    notifyResult(status, message != nullptr ? message : "", kRemoveOperation, name, version);
    // A positive status is reported neither as a failure nor as a success.
    if (status == 0) {
        std::cout << "Removal Successful" << std::endl;
    }
    return status;
}

KitroStatus CKitro::removeForAll(const std::string& name) {
    std::cout << "Removing " << name << std::endl;
    signInUnlessCredentialsSet();
    // Passes the name straight to the core library: there is no handle lookup and no notifyResult
    // call, unlike remove.
    const KitroStatus status = kitroCore().KitroRemoveExtensionForAll(
        name.c_str(), contextPart(KITRO_CONTEXT_REMOVE_OFFSET));
    if (status < 0) {
        std::cout << "Failed to remove the extension for all users in this machine, status = "
                  << status << std::endl;
    } else if (status == 0) {
        std::cout << "Removal Successful" << std::endl;
    }
    return status;
}

KitroStatus CKitro::enable(const std::string& name) {
    int32_t handle = -1;
    KitroStatus status = handleByName(name, kHandleFailure, handle);
    if (status < 0) {
        return status;
    }
    status = kitroCore().KitroEnableExtension(handle, contextPart(KITRO_CONTEXT_ENABLE_OFFSET));
    if (status < 0) {
        std::cout << "Failed to enable " << name << ", status = " << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::disable(const std::string& name) {
    int32_t handle = -1;
    KitroStatus status = handleByName(name, kHandleFailure, handle);
    if (status < 0) {
        return status;
    }
    status = kitroCore().KitroDisableExtension(handle, contextPart(KITRO_CONTEXT_DISABLE_OFFSET));
    if (status < 0) {
        std::cout << "Failed to disable " << name << ", status = " << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::update(const std::string& name) {
    int32_t handle = -1;
    KitroStatus status = handleByName(name, "Failed to get extension, status = ", handle);
    if (status < 0) {
        return status;
    }
    // The update check runs to completion before KitroUpdateExtension, and neither call's status
    // is checked. Unlike the other commands, no context part is passed (nullptr).
    kitroCore().KitroStartCheckUpdate();
    kitroCore().KitroWaitUpdateComplete();
    status = kitroCore().KitroUpdateExtension(handle, nullptr);
    if (status < 0) {
        std::cout << "Update extension failed, status = " << status << "!" << std::endl;
    }
    return status;
}
