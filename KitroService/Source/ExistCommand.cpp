/*
 * Serves the Exist request: the "srcPath" path goes to CheckExists under the policy, and
 * CPathCommand::Execute reports success for any non-negative status and logs the outcome.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CExistCommand final : public CPathCommand {
public:
    explicit CExistCommand(const PathPolicy& policy)
        : CPathCommand(policy, "exist Command:", " Param srcPath: ") {}
    const char* Name() const override { return "Exist"; }

protected:
    KitroStatus Run(const std::string& path) const override { return CheckExists(Policy(), path); }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeExistCommand(const PathPolicy& policy) {
    return std::make_unique<CExistCommand>(policy);
}
