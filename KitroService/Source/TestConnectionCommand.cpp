#include "CommandRegistry.h"
#include "FileSystemFunctions.h"

namespace {

// Answers whether the service runs with the administrator's rights.
class CTestConnectionCommand final : public CFileOpCommand {
public:
    const char* Name() const override { return "TestConnection"; }
    void Execute(Request* request) const override { PutResults(request, IsProcessElevated()); }
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeTestConnectionCommand() {
    return std::make_unique<CTestConnectionCommand>();
}
