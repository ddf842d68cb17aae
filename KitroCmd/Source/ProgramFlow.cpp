#include "ProgramFlow.h"

#include "CKitro.h"
#include "CKitroCmd.h"
#include "ExitCode.h"
#include "StandardStreams.h"

#include "platform/ExecutablePath.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Util/OptionException.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The option error that stands for "launch" as the last word without a value.
constexpr const char* kLaunchWithoutValue = "Missing option argument: launch requires <locale>";

constexpr const char* kOutputNotWritten = "Failed to write to standard output";

// The arguments with the program's own absolute path in front. The option library would
// otherwise look a bare program name up through PATH, and fail when there is none.
std::vector<std::string> argumentsOf(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    const std::string ownPath = platform::executablePath();
    if (arguments.empty()) {
        arguments.push_back(ownPath);
    } else if (!ownPath.empty()) {
        arguments.front() = ownPath;
    }
    return arguments;
}

// A run that could not be carried out has no status of its own; it leaves like any failure.
int unexpectedFailure(const std::string& text) {
    std::cerr << text << std::endl;
    return processExitCode(CKitro::kStatusFailed);
}

// Runs the options' commands; the application is gone, and everything it printed with it, when
// this returns.
int runApplication(int argc, char** argv) {
    try {
        Poco::AutoPtr<CKitroCmd> application(new CKitroCmd);
        bool optionError = false;
        try {
            application->init(argumentsOf(argc, argv));
            if (argc == 1) {
                application->handleHelp("", "");
            }
        } catch (const Poco::Util::OptionException& exception) {
            const std::string text = exception.displayText();
            if (text == kLaunchWithoutValue) {
                application->handleLaunch("launch", "");
            } else {
                application->logger().error(text);
                optionError = true;
            }
        }
        const int exitCode = processExitCode(application->run());
        return optionError ? failedRunExitCode(exitCode) : exitCode;
    } catch (const Poco::Exception& exception) {
        return unexpectedFailure(exception.displayText());
    } catch (const std::exception& exception) {
        return unexpectedFailure(exception.what());
    }
}

} // namespace

int runKitroCmd(int argc, char** argv) {
    reserveStandardStreams();
    const int exitCode = runApplication(argc, argv);
    if (!standardOutputWasWritten()) {
        std::cerr << kOutputNotWritten << std::endl;
        return failedRunExitCode(exitCode);
    }
    return exitCode;
}
