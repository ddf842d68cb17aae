// KitroCmd: installs, removes, enables, disables, lists and updates extensions through the core
// library, and starts the product's own desktop application.
#include "CKitroCmd.h"
#include "ExitCode.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>

namespace {

// The option error that stands for "launch" as the last word without a value.
constexpr const char* kLaunchWithoutValue = "Missing option argument: launch requires <locale>";

} // namespace

int main(int argc, char** argv) {
    int result = 0;
    {
        Poco::AutoPtr<CKitroCmd> application(new CKitroCmd);
        try {
            application->init(argc, argv);
            if (argc == 1) {
                application->handleHelp("", "");
            }
        } catch (const Poco::Exception& exception) {
            const std::string text = exception.displayText();
            if (text == kLaunchWithoutValue) {
                application->handleLaunch("launch", "");
            } else {
                application->logger().error(text);
            }
        }
        result = application->run();
    }
    return processExitCode(result);
}
