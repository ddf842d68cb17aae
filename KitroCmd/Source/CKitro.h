// The wrapper through which KitroCmd calls the core library: initialises it once, runs each
// command, prints its progress and failure lines, signs the user in when needed, sends result
// notifications, and prepares the tool's log.
#pragma once

#include "KitroStatus.h"

#include "KitroCoreCalls.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CKitro {
public:
    // The tool's own statuses; every other status comes from the core library unchanged.
    static constexpr KitroStatus kStatusFailed = -1; // source pair incomplete; launch found nothing
    // Statuses of the log set-up; printed, never stored as a command's status.
    static constexpr KitroStatus kStatusLogPathIsAFile = -162;
    static constexpr KitroStatus kStatusLogFolderUnavailable = -163;
    // Statuses of a folder install.
    static constexpr KitroStatus kStatusFolderEmptyText = -185;
    static constexpr KitroStatus kStatusFolderHasNoPackage = -186;
    static constexpr KitroStatus kStatusFolderMissing = -187;
    static constexpr KitroStatus kStatusFolderUnreadable = -188;
    // A display name without its version part; selects a branch, never a command status.
    static constexpr KitroStatus kStatusNoVersionPart = -512;
    // The identity library is missing, gives no reference or gives no token.
    static constexpr KitroStatus kStatusSignInUnavailable = -606;

    CKitro() = default;
    CKitro(const CKitro&) = delete;
    CKitro& operator=(const CKitro&) = delete;

    // Initialises the core library once. Later calls return 0 once it succeeded, or the first
    // failure without a second attempt; a positive answer of the library leaves it to be tried
    // again.
    KitroStatus init(const std::string& locale, const std::string& productFamily,
                     const std::string& sourceName, const std::string& sourceVersion);
    // Shuts the core library down, whether or not it was initialised.
    KitroStatus terminate();

    // Commands. Each prints its lines on standard output and returns its status.
    KitroStatus install(const std::string& packagePath, bool quiet);
    KitroStatus installForAll(const std::string& packagePath, bool quiet);
    // Every package of a folder: the last failing package's status when one failed, else the
    // last package's; or why the folder cannot be used.
    KitroStatus installForAllFromDir(const std::string& folder);
    KitroStatus remove(const std::string& name);
    KitroStatus removeForAll(const std::string& name);
    KitroStatus enable(const std::string& name);
    KitroStatus disable(const std::string& name);
    KitroStatus update(const std::string& name);

    // Listing commands.
    KitroStatus list(const std::string& value);
    KitroStatus listProduct(const std::string& displayNameOrAll);
    KitroStatus printExtensionsOfProduct(const std::string& displayName, uint32_t nameSizeHint);
    KitroStatus listUpdate(const std::string& value);
    KitroStatus listUpdateExtension(const std::string& extensionName);
    KitroStatus listAsXml(const std::string& value);
    KitroStatus collectExtensionsOfProduct(const std::string& displayName,
                                           std::vector<int32_t>& handles);

    // Every run of blanks (the space character only) becomes one blank.
    static std::string collapseSpaces(const std::string& text);
    // Splits "name (ver version)" (blanks collapsed, " ( ver" and a closing " )" tolerated);
    // kStatusNoVersionPart when the text has no version part.
    static KitroStatus parseDisplayName(const std::string& text, std::string& name,
                                        std::string& version);

    // Identity credentials for the core library; once accepted, no command signs in again.
    KitroStatus setSelvraCredentials(const std::string& accessToken, const std::string& tokenType,
                                     const std::string& accountId, const std::string& profileData);
    // Signs the current user in through the identity library and passes the token it gives to
    // the core library: 0, or kStatusSignInUnavailable (no library, or no token: then nothing is
    // passed). Nothing is printed.
    KitroStatus autoSignIn();

    KitroStatus setLoggingLevel(const std::string& level);
    KitroStatus setSkipEncrypted();

    // An empty locale is ignored.
    void setLocale(const std::string& locale);
    const std::string& getLocale() const { return locale_; }
    void setDisableSendResult(bool disabled) { disableSendResult_ = disabled; }
    bool isSendResultDisabled() const { return disableSendResult_; }
    // The error flag is sticky: once a condition was true it stays set.
    void addError(bool condition) { error_ = error_ || condition; }
    bool hasError() const { return error_; }

    // The calling application's name in later log lines.
    static void setLogContext(const std::string& contextName);

    // Creates the log folder and starts the log facade. On failure prints why and returns the
    // status; the tool then runs without a log. Never throws.
    static KitroStatus initLogger();

    // Makes sure the log folder exists: 0 when it does or was created with its parents;
    // kStatusLogPathIsAFile (with a line on standard output) when something else has its name;
    // kStatusLogFolderUnavailable when the folder is unknown or cannot be created.
    static KitroStatus createLogPath();

    // "<roaming application data>/Orvex/Kitro ZQ/Log/"; empty while the roaming folder is
    // unknown. Kept once found.
    static std::string logFolder();

    // The user's roaming application-data folder; empty when unknown. Kept once found.
    static std::string roamingAppDataFolder();

private:
    void* contextPart(std::size_t offset) { return context_.data() + offset; }
    // Looks the extension up by name; on failure prints `failureText`, the status and "!".
    KitroStatus handleByName(const std::string& name, const char* failureText, int32_t& handle);
    void notifyResult(KitroStatus status, const std::string& statusText,
                      const std::string& operation, const std::string& bundleId,
                      const std::string& version) const;
    void signInUnlessCredentialsSet();
    KitroStatus listProductVersions(const std::string& displayName);
    KitroStatus listUpdatesOfAllProducts();
    KitroStatus printUpdatesOfProduct(const std::string& productName,
                                      const std::string& nameInCountLine, bool askWhenNone);

    std::array<unsigned char, KITRO_CONTEXT_SIZE> context_{};
    std::string locale_;
    bool initialised_ = false;
    KitroStatus firstFailure_ = 0;
    bool disableSendResult_ = false;
    bool credentialsSet_ = false;
    bool error_ = false;
};
