#include "CommandRegistry.h"

namespace {

// Only acknowledges: the files the service copies already get the access they need.
class CAddPermissionCommand final : public CPathCommand {
public:
    explicit CAddPermissionCommand(const PathPolicy& policy)
        : CPathCommand(policy, "addpermission Command:", " Param srcPath: ") {}
    const char* Name() const override { return "addExecPermission"; }

protected:
    KitroStatus Run(const std::string&) const override { return kitro_status::kSuccess; }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeAddPermissionCommand(const PathPolicy& policy) {
    return std::make_unique<CAddPermissionCommand>(policy);
}
