// The table of the service's twelve commands, keyed by request name, and the delegate that
// dispatches each request to its command.
#pragma once

#include "FileOpCommand.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

class PathPolicy;

// Built once before the first connection is served, and only read afterwards.
using CommandRegistry = std::map<std::string, std::unique_ptr<CFileOpCommand>>;

// quit is what "QuitServer" calls to end the service.
CommandRegistry BuildCommandRegistry(const PathPolicy& policy, std::function<void()> quit);

// Each command's maker, one per unit.
std::unique_ptr<CFileOpCommand> MakeCopyFileCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeCreateDirectoryCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeDeleteFileCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeQuitCommand(std::function<void()> quit);
std::unique_ptr<CFileOpCommand> MakeTestConnectionCommand();
std::unique_ptr<CFileOpCommand> MakeExistCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeIsFileCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeIsDirectoryCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeIsLinkCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeAddPermissionCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeMakeReadableCommand(const PathPolicy& policy);
std::unique_ptr<CFileOpCommand> MakeIsDirectoryEmptyCommand(const PathPolicy& policy);

// The service's request handler: looks the request name up in the registry and runs its
// command; an unknown name raises NKException "Unknown request".
class Delegate final : public nkfoundation::ncomm::INCHost::IDelegate {
public:
    explicit Delegate(const CommandRegistry& registry) : registry_(registry) {}

    void HandleRequest(Request* request) override;

private:
    const CommandRegistry& registry_;
};
