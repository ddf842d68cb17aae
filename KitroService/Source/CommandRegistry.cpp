/*
 * Builds the service's table of file-operation commands keyed by each command's own name, and
 * dispatches each incoming request to the command whose name matches. Every command except quit
 * and test-connection gets the same PathPolicy reference, so the policy must outlive the registry.
 */
#include "CommandRegistry.h"

#include <nkfoundation/base/Raise.h>

CommandRegistry BuildCommandRegistry(const PathPolicy& policy, std::function<void()> quit) {
    std::unique_ptr<CFileOpCommand> commands[] = {
        MakeCopyFileCommand(policy),     MakeCreateDirectoryCommand(policy),
        MakeDeleteFileCommand(policy),   MakeQuitCommand(std::move(quit)),
        MakeTestConnectionCommand(),     MakeExistCommand(policy),
        MakeIsFileCommand(policy),       MakeIsDirectoryCommand(policy),
        MakeIsLinkCommand(policy),       MakeAddPermissionCommand(policy),
        MakeMakeReadableCommand(policy), MakeIsDirectoryEmptyCommand(policy),
    };
    CommandRegistry registry;
    for (auto& command : commands) {
        // The name is copied into a std::string before ownership of the command moves into the
        // map.
        const std::string name = command->Name();
        registry.emplace(name, std::move(command));
    }
    return registry;
}

void Delegate::HandleRequest(Request* request) {
    // The request name is looked up by its UTF-8 text, so it must match a command's Name()
    // exactly.
    const auto found = registry_.find(request->Name()->UTF8String());
    if (found == registry_.end()) {
        // An unknown name raises here, and no command runs.
        nkfoundation::base::RaiseException("Unknown request");
    }
    // No file-system redirection exists here to switch off around the command.
    found->second->Execute(request);
}
