/*
 * Defines the command-line options on top of Poco's Application and turns each option into a call
 * on one CKitro object. Poco calls each option's callback in command-line order. Setting options
 * (locale, source pair, credentials, verbose) only store values. Command options go through
 * runCoreCommand, which initialises the core library, may pass credentials, runs the command and
 * stores its status through storeStatus. The core library is initialised by the first command
 * only, so a locale or source pair given after that command never reaches it, while credentials
 * are read again for each command. main runs after every callback and turns the stored statuses
 * into the exit status. The destructor shuts the core library down.
 */
#include "CKitroCmd.h"

#include "KitroSettings.h"
#include "LaunchContext.h"
#include "UsageText.h"

#include "platform/ProcessSpawn.h"

#include <Poco/String.h>
#include <Poco/Util/Option.h>
#include <Poco/Util/OptionCallback.h>

#include <iostream>

CKitroCmd::CKitroCmd() {
    // Options are written the Windows way: "/name", "/name:value", "/name=value" or
    // "/name value".
    setUnixOptions(false);
    // The constructor runs before any option is processed, so the log is ready for the first
    // callback. The returned status is dropped because initLogger prints its own failure line.
    CKitro::initLogger();
}

CKitroCmd::~CKitroCmd() {
    // Runs even when init never ran or failed; CKitro::terminate does not check the initialised
    // flag.
    kitro_.terminate();
}

void CKitroCmd::addOption(Poco::Util::OptionSet& options, const std::string& name,
                          const std::string& description, bool required, bool repeatable,
                          Handler handler) {
    // The short name is empty, so each option is known only by its full name.
    options.addOption(Poco::Util::Option(name, "", description, required)
                          .repeatable(repeatable)
                          .callback(Poco::Util::OptionCallback<CKitroCmd>(this, handler)));
}

void CKitroCmd::addOptionWithArgument(Poco::Util::OptionSet& options, const std::string& name,
                                      const std::string& description, bool required,
                                      bool repeatable, const std::string& argumentName,
                                      bool argumentRequired, Handler handler) {
    options.addOption(Poco::Util::Option(name, "", description, required)
                          .repeatable(repeatable)
                          .argument(argumentName, argumentRequired)
                          .callback(Poco::Util::OptionCallback<CKitroCmd>(this, handler)));
}

void CKitroCmd::defineOptions(Poco::Util::OptionSet& options) {
    Application::defineOptions(options);
    constexpr bool kRepeatable = true;
    constexpr bool kOnce = false;
    // Every option that takes a value is registered as not required, and its value as required.
    const auto withArgument = [&](const char* name, const char* argument, bool repeatable,
                                  const char* description, Handler handler) {
        addOptionWithArgument(options, name, description, false, repeatable, argument, true,
                              handler);
    };
    addOption(options, "help", "Display help information", false, kOnce, &CKitroCmd::handleHelp);
    withArgument("install", "<extension file path>", kRepeatable, "Install an extension",
                 &CKitroCmd::handleInstall);
    withArgument("install_for_all", "<extension file path>", kRepeatable,
                 "Install a per-user extension for all users in this machine",
                 &CKitroCmd::handleInstallForAll);
    withArgument("install_for_all_from_dir", "<extension file directory>", kRepeatable,
                 "Install all per-user extension for all users in this machine from a directory",
                 &CKitroCmd::handleInstallForAllFromDir);
    withArgument("remove", "<extension name>", kRepeatable, "Remove an extension",
                 &CKitroCmd::handleRemove);
    withArgument("remove_for_all", "<extension name>", kRepeatable,
                 "Remove a per-user extension for all users in this machine",
                 &CKitroCmd::handleRemoveForAll);
    withArgument("enable", "<extension name>", kRepeatable, "Enable an extension",
                 &CKitroCmd::handleEnable);
    withArgument("disable", "<extension name>", kRepeatable, "Disable an extension",
                 &CKitroCmd::handleDisable);
    withArgument("list", "<product display name>", kRepeatable,
                 "List extensions for a specified product", &CKitroCmd::handleList);
    withArgument("locale", "<Locale of the Product>", kRepeatable,
                 "Define the locale for a specified product", &CKitroCmd::handleLocale);
    withArgument("product", "<product dispaly name>", kRepeatable, "Set product name",
                 &CKitroCmd::handleProduct);
    withArgument("list_update", "<all || product display name>", kRepeatable,
                 "List which extension(s) need update", &CKitroCmd::handleListUpdate);
    withArgument("list_update_extension", "<extension name>", kRepeatable,
                 "List the update info for one extension", &CKitroCmd::handleListUpdateExtension);
    withArgument("update", "<extension name>", kRepeatable, "Update specifier extension",
                 &CKitroCmd::handleUpdate);
    withArgument("launch", "<locale>", kRepeatable, "Launch Kitro ZQ", &CKitroCmd::handleLaunch);
    // Options marked kOnce are registered as not repeatable; each repeatable option can run its
    // command several times, once per occurrence.
    withArgument("setSelvraEndPoint", "<selvraEndPoint>", kOnce, "set the Selvra end point",
                 &CKitroCmd::handleSetSelvraEndPoint);
    withArgument("accessToken", "<accessToken>", kOnce, "set the Selvra accessToken",
                 &CKitroCmd::handleAccessToken);
    withArgument("tokenType", "<tokenType>", kOnce, "set the Selvra token type",
                 &CKitroCmd::handleTokenType);
    withArgument("selvraProfileData", "<selvraProfileData>", kOnce, "set the Selvra token type",
                 &CKitroCmd::handleSelvraProfileData);
    withArgument("accountID", "<accountID>", kOnce, "set the Selvra account ID",
                 &CKitroCmd::handleAccountId);
    withArgument("list_as_xml", "<product display name | all>", kOnce,
                 "list extension info as xml format", &CKitroCmd::handleListAsXml);
    withArgument("disableSendResult", "<true | false>", kOnce, "disable send result",
                 &CKitroCmd::handleDisableSendResult);
    withArgument("enable_logging", "<all|info|warning>", kOnce, "Enable Logging for KitroCoreLib",
                 &CKitroCmd::handleEnableLogging);
    // skip_encrypted takes no value but still runs through runCoreCommand, so it initialises the
    // core library when it is the first command.
    addOption(options, "skip_encrypted", "Skip Installation for Encrypted Addons", false, kOnce,
              &CKitroCmd::handleSkipEncrypted);
    withArgument("source_name", "<Name of invoking application>", kOnce,
                 "Name of invoking application", &CKitroCmd::handleSourceName);
    withArgument("source_version", "<Version of invoking application>", kOnce,
                 "Version of invoking application", &CKitroCmd::handleSourceVersion);
    addOption(options, "verbose",
              "Show dosku link for information about error codes in case of failure", false, kOnce,
              &CKitroCmd::handleVerbose);
}

int CKitroCmd::main(const std::vector<std::string>&) {
    // The check comes after all callbacks have run, so /verbose counts wherever it stands on the
    // command line. The error flag is set by failed commands and by a failed launch.
    if (kitro_.hasError() && verbose_) {
        std::cout << "For detailed description of the error code, please visit : "
                  << kitro_settings::errorDetailsAddress() << std::endl;
    }
    // Worked cases: a command storing -5 and a later one storing 0 exit with -5. Commands storing
    // 0 and then 3 exit with 3.
    return exitStatus();
}

void CKitroCmd::storeStatus(KitroStatus status) {
    // A later failure replaces an earlier one. For example, -5 followed by -7 leaves lastFailure_
    // at -7, so the exit status reports the last failure, not the first.
    status_ = status;
    if (status < 0) {
        lastFailure_ = status;
    }
}

void CKitroCmd::runCoreCommand(const std::function<KitroStatus()>& operation,
                               Credentials credentials, ErrorFlag errorFlag) {
    // The init status is stored like a command's. Because init repeats its first failure, every
    // command after a failed init stores that failure again and runs nothing.
    storeStatus(kitro_.init(locale_, productFamily_, sourceName_, sourceVersion_));
    if (status_ < 0) {
        return;
    }
    // All four values must be non-empty and given before this command. The credential status goes
    // straight into status_ without storeStatus, so a failure here never reaches lastFailure_ and
    // is overwritten by the operation's status.
    if (credentials == Credentials::kPassedWhenGiven && !accessToken_.empty() &&
        !tokenType_.empty() && !accountId_.empty() && !profileData_.empty()) {
        status_ = kitro_.setSelvraCredentials(accessToken_, tokenType_, accountId_, profileData_);
    }
    storeStatus(operation());
    // The error flag is raised only for a negative operation status. A failed init returns early,
    // and init raises the flag itself.
    if (errorFlag == ErrorFlag::kSetOnFailure) {
        kitro_.addError(status_ < 0);
    }
}

void CKitroCmd::handleHelp(const std::string&, const std::string&) {
    // Nothing here stops option processing, so options after /help still run.
    printUsage(std::cout);
}

void CKitroCmd::handleInstall(const std::string&, const std::string& value) {
    // quiet is false, so the "Installing ..." line is printed; only the folder install asks for
    // quiet installs.
    runCoreCommand([&] { return kitro_.install(value, false); }, Credentials::kPassedWhenGiven);
}

void CKitroCmd::handleInstallForAll(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.installForAll(value, false); },
                   Credentials::kPassedWhenGiven);
}

void CKitroCmd::handleInstallForAllFromDir(const std::string&, const std::string& value) {
    // The folder install marks its failed packages itself.
    runCoreCommand([&] { return kitro_.installForAllFromDir(value); },
                   Credentials::kPassedWhenGiven, ErrorFlag::kLeftToOperation);
}

void CKitroCmd::handleRemove(const std::string&, const std::string& value) {
    // Commands using the default Credentials::kNotPassed never pass stored credentials. Any
    // sign-in they need is left to CKitro.
    runCoreCommand([&] { return kitro_.remove(value); });
}

void CKitroCmd::handleRemoveForAll(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.removeForAll(value); });
}

void CKitroCmd::handleEnable(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.enable(value); });
}

void CKitroCmd::handleDisable(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.disable(value); });
}

void CKitroCmd::handleList(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.list(value); });
}

void CKitroCmd::handleLocale(const std::string&, const std::string& value) {
    // setLocale ignores an empty value, so "/locale:" leaves the previous locale, at first
    // "en_US". The value is copied back so init gets the same text. It takes effect only if no
    // command has yet initialised the library.
    kitro_.setLocale(value);
    locale_ = kitro_.getLocale();
}

void CKitroCmd::handleProduct(const std::string&, const std::string& value) {
    product_ = value;
}

void CKitroCmd::handleListUpdate(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.listUpdate(value); });
}

void CKitroCmd::handleListUpdateExtension(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.listUpdateExtension(value); });
}

void CKitroCmd::handleUpdate(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.update(value); });
}

void CKitroCmd::handleLaunch(const std::string&, const std::string& value) {
    LaunchContext context(value);
    std::string path;
    // A negative status here fails the launch: it is stored as a command's status and raises the
    // error flag.
    storeStatus(context.findAppPath(path));
    if (status_ < 0) {
        kitro_.addError(true);
        return;
    }
    std::string executable;
    // Here the status from findAppPath stays stored and is non-negative, so this outcome never
    // makes the exit status fail.
    if (!LaunchContext::startableExecutable(path, executable)) {
        return; // like an application that cannot be started: nothing on the console
    }
    // The file the path leads to is started, under the name the directory gives it: an
    // application reached through a link sees that link as its own name.
    platform::SpawnOptions options;
    options.programName = path;
    pid_t started = 0;
    // A desktop application that cannot be started leaves no trace on the console.
    (void)platform::spawnProcess(executable, context.arguments(), options, started);
}

void CKitroCmd::handleSetSelvraEndPoint(const std::string&, const std::string&) {
    // The option's value is not used. The handler only initialises the core library and stores the
    // status, and it never raises the error flag itself.
    storeStatus(kitro_.init(locale_, productFamily_, sourceName_, sourceVersion_));
}

void CKitroCmd::handleAccessToken(const std::string&, const std::string& value) {
    // Like the other three credential values, this is only stored; it is read when a later install
    // command runs.
    accessToken_ = value;
}

void CKitroCmd::handleTokenType(const std::string&, const std::string& value) {
    tokenType_ = value;
}

void CKitroCmd::handleSelvraProfileData(const std::string&, const std::string& value) {
    profileData_ = value;
}

void CKitroCmd::handleAccountId(const std::string&, const std::string& value) {
    accountId_ = value;
}

void CKitroCmd::handleListAsXml(const std::string&, const std::string& value) {
    runCoreCommand([&] { return kitro_.listAsXml(value); });
}

void CKitroCmd::handleDisableSendResult(const std::string&, const std::string& value) {
    // Only "true" in any letter case disables sending. Any other value, such as "yes", turns
    // sending back on.
    kitro_.setDisableSendResult(Poco::toLower(value) == "true");
}

void CKitroCmd::handleEnableLogging(const std::string&, const std::string& value) {
    // Setting the logging level counts as a command: it initialises the library first, and a
    // failure stores its status and raises the error flag.
    runCoreCommand([&] { return kitro_.setLoggingLevel(value); });
}

void CKitroCmd::handleSkipEncrypted(const std::string&, const std::string&) {
    runCoreCommand([&] { return kitro_.setSkipEncrypted(); });
}

void CKitroCmd::handleSourceName(const std::string&, const std::string& value) {
    sourceName_ = value;
    // The name also labels later log lines, so giving it before the first command puts it both in
    // init and in the log.
    CKitro::setLogContext(value);
}

void CKitroCmd::handleSourceVersion(const std::string&, const std::string& value) {
    sourceVersion_ = value;
}

void CKitroCmd::handleVerbose(const std::string&, const std::string&) {
    verbose_ = true;
}
