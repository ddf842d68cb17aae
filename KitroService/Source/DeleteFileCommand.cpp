#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CDeleteFileCommand final : public CPathCommand {
public:
    explicit CDeleteFileCommand(const PathPolicy& policy)
        : CPathCommand(policy, "DeleteFile Command:", " Param path: ") {}
    const char* Name() const override { return "DeleteFile"; }

protected:
    // "forceDelete" must be present and a boolean, though deleting is the same either way.
    void CheckMoreArguments(Request* request) const override {
        BooleanArgument(request, "forceDelete");
    }
    KitroStatus Run(const std::string& path) const override { return DeletePath(Policy(), path); }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeDeleteFileCommand(const PathPolicy& policy) {
    return std::make_unique<CDeleteFileCommand>(policy);
}
