/*
 * Defines a path command that tests whether a path is a file, returning CheckIsFile's status for
 * that path under the shared policy.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CIsFileCommand final : public CPathCommand {
public:
    explicit CIsFileCommand(const PathPolicy& policy)
        : CPathCommand(policy, "isFile Command:", " Param srcPath: ") {}
    const char* Name() const override { return "IsFile"; }

protected:
    KitroStatus Run(const std::string& path) const override { return CheckIsFile(Policy(), path); }
};

} // namespace

// Other files reach the file-local class only through this factory.
std::unique_ptr<CFileOpCommand> MakeIsFileCommand(const PathPolicy& policy) {
    return std::make_unique<CIsFileCommand>(policy);
}
