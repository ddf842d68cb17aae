// The install commands of CKitro: per user, for all users, and every package of a folder.
#include "CKitro.h"

#include "ExtensionTexts.h"

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/String.h>

#include <iostream>

namespace {

// The operation text that install passes in each result notification.
constexpr const char* kInstallOperation = "install";
// Packages of this kind install for all users without the identity service.
constexpr const char* kUnsignedPackageEnding = ".wdq";

bool endsWith(const std::string& text, const std::string& ending) {
    // The size check comes first so that text.size() - ending.size() cannot wrap around. For
    // example, "a" against ".wdq" returns false before compare is reached.
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool isPackageFile(const Poco::Path& path) {
    // The comparison ignores letter case, so "PACK.QPAK" counts as a package; a name without a dot
    // has an empty extension and is skipped.
    const std::string extension = Poco::toLower(path.getExtension());
    return extension == "qpak" || extension == "wdq";
}

// Why a folder cannot be walked, or 0 when it can.
KitroStatus folderProblem(const std::string& folder) {
    // Empty text gives -185 without touching the file system. A missing path or a plain file gives
    // -187, and an unreadable folder or any Poco exception gives -188.
    if (folder.empty()) {
        return CKitro::kStatusFolderEmptyText;
    }
    try {
        const Poco::File file(folder);
        if (!file.exists() || !file.isDirectory()) {
            return CKitro::kStatusFolderMissing;
        }
        if (!file.canRead()) {
            return CKitro::kStatusFolderUnreadable;
        }
    } catch (const Poco::Exception&) {
        return CKitro::kStatusFolderUnreadable;
    }
    return 0;
}

} // namespace

KitroStatus CKitro::install(const std::string& packagePath, bool quiet) {
    if (!quiet) {
        std::cout << "Installing extension with file path = " << packagePath << std::endl;
    }
    // Sign-in happens before the install so the core library has a token, unless credentials were
    // already accepted.
    signInUnlessCredentialsSet();
    int32_t handle = -1;
    const KitroStatus status = kitroCore().KitroInstallExtension(
        packagePath.c_str(), contextPart(KITRO_CONTEXT_INSTALL_OFFSET), &handle);
    const char* message = kitroCore().KitroGetMessage(status);
    // A null message becomes empty text, so notifications always get a string.
    const std::string statusText = message != nullptr ? message : "";
    if (status < 0) {
        std::cout << "Failed to install, status = " << status << "!" << std::endl;
        // A failed install has no extension to read from, so the bundle id and version sent are
        // empty.
        notifyResult(status, statusText, kInstallOperation, "", "");
        return status;
    }
    std::cout << "Installation Successful for extension with file path = " << packagePath
              << std::endl;
    // The handle was filled by KitroInstallExtension; name and version are read from it only after
    // success.
    const std::string name = readExtensionText(kitroCore().KitroGetExtensionName, handle).text;
    const std::string version =
        readExtensionText(kitroCore().KitroGetExtensionVersion, handle).text;
    notifyResult(status, statusText, kInstallOperation, name, version);
    return status;
}

KitroStatus CKitro::installForAll(const std::string& packagePath, bool quiet) {
    std::cout << "Installing extension with file path = " << packagePath << std::endl;
    // Packages ending in ".wdq" skip sign-in. The match is case-sensitive, unlike isPackageFile,
    // so "X.WDQ" still signs in.
    if (!endsWith(packagePath, kUnsignedPackageEnding)) {
        signInUnlessCredentialsSet();
    }
    const KitroStatus status = kitroCore().KitroInstallExtensionForAll(
        packagePath.c_str(), contextPart(KITRO_CONTEXT_INSTALL_OFFSET));
    // Any non-negative answer is reduced to 0.
    if (status >= 0) {
        return 0;
    }
    // quiet hides only the not-for-all-users failure, because the folder install then retries the
    // package per user. Every other failure is printed.
    if (!(status == KITRO_E_NOT_FOR_ALL_USERS && quiet)) {
        std::cout << "Failed to install the extension for all users on the machine, status = "
                  << status << "!" << std::endl;
    }
    return status;
}

KitroStatus CKitro::installForAllFromDir(const std::string& folder) {
    KitroStatus status = folderProblem(folder);
    bool packageFound = false;
    // One failing package fails the folder, whatever the packages after it give.
    KitroStatus lastFailure = 0;
    if (status == 0) {
        // The core library is told that the installs come from a folder. The flag is cleared again
        // after the walk, even when iteration threw.
        kitroCore().KitroSetIsFromDir(1);
        try {
            for (Poco::DirectoryIterator entry(folder), end; entry != end; ++entry) {
                if (!isPackageFile(entry.path())) {
                    continue;
                }
                const std::string packagePath = entry.path().toString();
                status = installForAll(packagePath, true);
                if (status == KITRO_E_NOT_FOR_ALL_USERS) {
                    // A package that cannot be installed for all users falls back to a quiet
                    // per-user install, whose status replaces the first.
                    status = install(packagePath, true);
                }
                addError(status < 0);
                if (status < 0) {
                    lastFailure = status;
                }
                // packageFound is set for failing packages too; it records that a package was
                // attempted, not that one succeeded.
                packageFound = true;
            }
        } catch (const Poco::Exception&) {
            // The folder could not be opened after all: nothing of it was installed.
            if (!packageFound) {
                // An exception after some packages keeps the status of the last package tried.
                status = kStatusFolderUnreadable;
            }
        }
        if (!packageFound && status == 0) {
            // A readable folder with no .qpak or .wdq file gives -186.
            status = kStatusFolderHasNoPackage;
        }
        if (lastFailure != 0) {
            // A failure anywhere in the walk wins over later successes. For example, packages
            // giving -20, then 0, make the folder return -20.
            status = lastFailure;
        }
        kitroCore().KitroSetIsFromDir(0);
    }
    if (status != 0 && !packageFound) {
        // The line is printed only when no package was attempted, since each attempted package has
        // printed its own failure. For example, a missing folder prints status -187 here.
        std::cout << "Failed to install, status = " << status << "!" << std::endl;
    }
    return status;
}
