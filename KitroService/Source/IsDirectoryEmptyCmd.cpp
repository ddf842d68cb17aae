/*
 * Defines a path command that checks whether a directory is empty, passing its path and the shared
 * path policy to CheckDirectoryEmpty.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

class CIsDirectoryEmptyCommand final : public CPathCommand {
public:
    explicit CIsDirectoryEmptyCommand(const PathPolicy& policy)
        : CPathCommand(policy, "isDirectoryEmpty Command:", " Param srcPath: ") {}
    const char* Name() const override { return "directoryIsEmpty"; }

protected:
    KitroStatus Run(const std::string& path) const override {
        return CheckDirectoryEmpty(Policy(), path);
    }
};

} // namespace

// The class sits in an anonymous namespace, so other files can make one only through this factory.
std::unique_ptr<CFileOpCommand> MakeIsDirectoryEmptyCommand(const PathPolicy& policy) {
    return std::make_unique<CIsDirectoryEmptyCommand>(policy);
}
