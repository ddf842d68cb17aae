/*
 * Answers the IsDirectory request by passing the srcPath that CPathCommand reads to
 * CheckIsDirectory; only a reference to the policy is kept, so the policy must outlive the
 * command.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CIsDirectoryCommand final : public CPathCommand {
public:
    explicit CIsDirectoryCommand(const PathPolicy& policy)
        : CPathCommand(policy, "isDirectory Command:", " Param srcPath: ") {}
    const char* Name() const override { return "IsDirectory"; }

protected:
    KitroStatus Run(const std::string& path) const override {
        return CheckIsDirectory(Policy(), path);
    }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeIsDirectoryCommand(const PathPolicy& policy) {
    return std::make_unique<CIsDirectoryCommand>(policy);
}
