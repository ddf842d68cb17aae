/*
 * Implements the CopyFile command: it reads the srcPath and destPath arguments and copies with
 * CopyFileReplacing under the shared PathPolicy for the peer of the served connection. It reports
 * any non-negative status as success, then logs both paths with the status.
 */
#include "CommandRegistry.h"
#include "FileSystemFunctions.h"
#include "ServiceLogger.h"

namespace {

class CCopyFileCommand final : public CFileOpCommand {
public:
    explicit CCopyFileCommand(const PathPolicy& policy) : policy_(policy) {}
    const char* Name() const override { return "CopyFile"; }

    void Execute(Request* request) const override {
        const std::string source = PathArgument(request, "srcPath");
        const std::string destination = PathArgument(request, "destPath");
        const KitroStatus status =
            CopyFileReplacing(policy_, source, destination, PeerOfServedConnection());
        PutResults(request, status >= 0);
        LogCommandResult("CopyFile Command: Param srcPath: " + source +
                             " Param destPath: " + destination,
                         status, __FILE__, __LINE__);
    }

private:
    // A reference to the policy, which must outlive this command.
    const PathPolicy& policy_;
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeCopyFileCommand(const PathPolicy& policy) {
    return std::make_unique<CCopyFileCommand>(policy);
}
