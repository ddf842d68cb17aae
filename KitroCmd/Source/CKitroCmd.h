// The application object of KitroCmd: defines the options and runs each command inside its
// option's callback, in command-line order. The exit status is the last failing command's status
// when a command failed, else the status stored last.
#pragma once

#include "CKitro.h"
#include "KitroStatus.h"

#include <Poco/Util/Application.h>
#include <Poco/Util/OptionSet.h>

#include <functional>
#include <string>
#include <vector>

class CKitroCmd : public Poco::Util::Application {
public:
    // Prepares the log; a failure there is printed and the tool goes on without a log.
    CKitroCmd();
    // Shuts the core library down.
    ~CKitroCmd() override;

    // The process's exit status: the last negative status a command stored, or, when no command
    // failed, the status stored last.
    KitroStatus exitStatus() const { return lastFailure_ != 0 ? lastFailure_ : status_; }

    // Option handlers: each gets the option's name and its value.
    void handleHelp(const std::string& name, const std::string& value);
    void handleInstall(const std::string& name, const std::string& value);
    void handleInstallForAll(const std::string& name, const std::string& value);
    void handleInstallForAllFromDir(const std::string& name, const std::string& value);
    void handleRemove(const std::string& name, const std::string& value);
    void handleRemoveForAll(const std::string& name, const std::string& value);
    void handleEnable(const std::string& name, const std::string& value);
    void handleDisable(const std::string& name, const std::string& value);
    void handleList(const std::string& name, const std::string& value);
    void handleLocale(const std::string& name, const std::string& value);
    void handleProduct(const std::string& name, const std::string& value);
    void handleListUpdate(const std::string& name, const std::string& value);
    void handleListUpdateExtension(const std::string& name, const std::string& value);
    void handleUpdate(const std::string& name, const std::string& value);
    void handleLaunch(const std::string& name, const std::string& value);
    void handleSetSelvraEndPoint(const std::string& name, const std::string& value);
    void handleAccessToken(const std::string& name, const std::string& value);
    void handleTokenType(const std::string& name, const std::string& value);
    void handleSelvraProfileData(const std::string& name, const std::string& value);
    void handleAccountId(const std::string& name, const std::string& value);
    void handleListAsXml(const std::string& name, const std::string& value);
    void handleDisableSendResult(const std::string& name, const std::string& value);
    void handleEnableLogging(const std::string& name, const std::string& value);
    void handleSkipEncrypted(const std::string& name, const std::string& value);
    void handleSourceName(const std::string& name, const std::string& value);
    void handleSourceVersion(const std::string& name, const std::string& value);
    void handleVerbose(const std::string& name, const std::string& value);

protected:
    void defineOptions(Poco::Util::OptionSet& options) override;
    // Prints the error-details line when a command failed and verbose was given; returns the
    // exit status.
    int main(const std::vector<std::string>& args) override;

private:
    using Handler = void (CKitroCmd::*)(const std::string&, const std::string&);

    void addOption(Poco::Util::OptionSet& options, const std::string& name,
                   const std::string& description, bool required, bool repeatable, Handler handler);
    void addOptionWithArgument(Poco::Util::OptionSet& options, const std::string& name,
                               const std::string& description, bool required, bool repeatable,
                               const std::string& argumentName, bool argumentRequired,
                               Handler handler);

    // Stores a command's final status; a negative one marks the run as failed.
    void storeStatus(KitroStatus status);

    enum class Credentials { kNotPassed, kPassedWhenGiven };
    enum class ErrorFlag { kLeftToOperation, kSetOnFailure };
    // Initialises the core library, then runs `operation`; the status of each step is stored.
    void runCoreCommand(const std::function<KitroStatus()>& operation,
                        Credentials credentials = Credentials::kNotPassed,
                        ErrorFlag errorFlag = ErrorFlag::kSetOnFailure);

    CKitro kitro_;
    std::string locale_ = "en_US";
    KitroStatus status_ = 0;
    KitroStatus lastFailure_ = 0;
    const std::string productFamily_ = "ZQ";
    std::string product_;
    std::string accessToken_;
    std::string tokenType_;
    std::string accountId_;
    std::string sourceName_;
    std::string sourceVersion_;
    std::string profileData_;
    bool verbose_ = false;
};
