#include "CommandRegistry.h"

namespace {

// Only acknowledges: the files the service copies already get the access they need.
class CMakeReadableCommand final : public CPathCommand {
public:
    explicit CMakeReadableCommand(const PathPolicy& policy)
        : CPathCommand(policy, "makeReadable Command:", " Param srcPath: ") {}
    const char* Name() const override { return "MakeReadableForAllUsers"; }

protected:
    KitroStatus Run(const std::string&) const override { return kitro_status::kSuccess; }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeMakeReadableCommand(const PathPolicy& policy) {
    return std::make_unique<CMakeReadableCommand>(policy);
}
