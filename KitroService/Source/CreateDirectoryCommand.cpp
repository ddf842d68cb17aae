/*
 * Serves the CreateDirectory request: CPathCommand::Execute reads the "srcPath" argument, and this
 * command hands that path to CreateDirectories under the service's path policy, so success and
 * logging follow the shared path-command rules.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CCreateDirectoryCommand final : public CPathCommand {
public:
    explicit CCreateDirectoryCommand(const PathPolicy& policy)
        : CPathCommand(policy, "CreateDirectory Command:", " Param path: ") {}
    const char* Name() const override { return "CreateDirectory"; }

protected:
    KitroStatus Run(const std::string& path) const override {
        return CreateDirectories(Policy(), path);
    }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeCreateDirectoryCommand(const PathPolicy& policy) {
    return std::make_unique<CCreateDirectoryCommand>(policy);
}
