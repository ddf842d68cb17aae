// Initialisation, shut-down and the settings commands of CKitro.
#include "CKitro.h"

#include "ResultNotification.h"

#include <iostream>

namespace {

// The pair the core library gets when the command line names no calling application.
constexpr const char* kDefaultSourceName = "KitroCmd";
// The pair init passes when both source_name and source_version are empty; a pair given in full on
// the command line replaces both.
constexpr const char* kDefaultSourceVersion = "7.9.0";

} // namespace

KitroStatus CKitro::init(const std::string& locale, const std::string& productFamily,
                         const std::string& sourceName, const std::string& sourceVersion) {
    // The checks run in this order. Once a call has succeeded, later calls return 0 without
    // reaching the library. After a negative result, every later call returns that first status
    // without a second attempt.
    if (initialised_) {
        return 0;
    }
    if (firstFailure_ != 0) {
        return firstFailure_;
    }
    KitroStatus status;
    // Only one of the two given is refused before the library is reached. For example, name "Host"
    // with an empty version gives kStatusFailed (-1). That status then becomes firstFailure_, so
    // every later init also returns -1.
    if (sourceName.empty() != sourceVersion.empty()) {
        // The 29 blanks keep the two halves of the message on one line, with a gap between them.
        std::cout << "Error: source_name and source_version" << std::string(29, ' ')
                  << "should be provided together." << std::endl;
        status = kStatusFailed;
    } else {
        const bool named = !sourceName.empty();
        status = kitroCore().KitroInit(
            locale.c_str(), productFamily.c_str(), named ? sourceName.c_str() : kDefaultSourceName,
            named ? sourceVersion.c_str() : kDefaultSourceVersion, context_.data());
    }
    if (status < 0) {
        std::cout << "Kitro init failed, status = " << status << "!" << std::endl;
        // Only a negative status is kept and raises the sticky error flag. A positive status sets
        // neither field, so the next call tries the library again.
        firstFailure_ = status;
        error_ = true;
    } else if (status == 0) {
        initialised_ = true;
    }
    return status;
}

KitroStatus CKitro::terminate() {
    const KitroStatus status = kitroCore().KitroTerminate();
    if (status < 0) {
        std::cout << "Failed to terminate Kitro, status = " << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::setSelvraCredentials(const std::string& accessToken,
                                         const std::string& tokenType, const std::string& accountId,
                                         const std::string& profileData) {
    const KitroStatus status = kitroCore().KitroSetSelvraCredentials(
        accessToken.c_str(), tokenType.c_str(), accountId.c_str(), profileData.c_str());
    // Any non-negative answer counts as accepted. From then on signInUnlessCredentialsSet never
    // calls autoSignIn.
    if (status >= 0) {
        credentialsSet_ = true;
    }
    return status;
}

KitroStatus CKitro::setLoggingLevel(const std::string& level) {
    const std::string levelCopy = level;
    const KitroStatus status = kitroCore().KitroSetLoggingLevel(levelCopy.c_str());
    if (status < 0) {
        std::cout << "Failed to set logging level status = " << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::setSkipEncrypted() {
    // The value passed is always 1, so this call can only switch skipping on.
    const KitroStatus status = kitroCore().KitroSetSkipEncrypted(1);
    if (status < 0) {
        std::cout << "Failed to set Skip Encrypted status = " << status << "!" << std::endl;
    }
    return status;
}

void CKitro::setLocale(const std::string& locale) {
    if (!locale.empty()) {
        locale_ = locale;
    }
}

void CKitro::notifyResult(KitroStatus status, const std::string& statusText,
                          const std::string& operation, const std::string& bundleId,
                          const std::string& version) const {
    // disableSendResult_ is set by the /disableSendResult option, so a true there suppresses every
    // notification.
    if (!disableSendResult_) {
        sendResultMessage(status, statusText, operation, bundleId, version);
    }
}

void CKitro::signInUnlessCredentialsSet() {
    if (!credentialsSet_) {
        autoSignIn(); // a failed sign-in never stops the command
    }
}
