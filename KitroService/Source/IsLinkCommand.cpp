/*
 * Defines a path command that tests whether a path is a link, returning CheckIsLink's status for
 * that path under the shared policy.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CIsLinkCommand final : public CPathCommand {
public:
    explicit CIsLinkCommand(const PathPolicy& policy)
        : CPathCommand(policy, "isLink Command:", " Param srcPath: ") {}
    const char* Name() const override { return "IsLink"; }

protected:
    KitroStatus Run(const std::string& path) const override { return CheckIsLink(Policy(), path); }
};

} // namespace

// Other files reach the file-local class only through this factory.
std::unique_ptr<CFileOpCommand> MakeIsLinkCommand(const PathPolicy& policy) {
    return std::make_unique<CIsLinkCommand>(policy);
}
