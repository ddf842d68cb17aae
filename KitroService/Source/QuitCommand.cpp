#include "CommandRegistry.h"

#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>

namespace {

// Ends the service. The reply races with the shut-down, so the client may not receive it.
class CQuitCommand final : public CFileOpCommand {
public:
    explicit CQuitCommand(std::function<void()> quit) : quit_(std::move(quit)) {}
    const char* Name() const override { return "QuitServer"; }

    void Execute(Request* request) const override {
        request->Result()->Put(nkfoundation::data::MakeLiteral("result"),
                               nkfoundation::data::False());
        quit_();
    }

private:
    std::function<void()> quit_;
};

} // namespace

std::unique_ptr<CFileOpCommand> MakeQuitCommand(std::function<void()> quit) {
    return std::make_unique<CQuitCommand>(std::move(quit));
}
