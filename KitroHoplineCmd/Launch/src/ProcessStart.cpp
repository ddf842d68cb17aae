#include "Launch/ProcessStart.h"

#include "Launch/BatchWrapper.h"
#include "Launch/CommandLineWords.h"
#include "Launch/DeveloperOverride.h"

#include "VoObjects/HoplineServices.h"

#include "platform/ProcessSpawn.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace VoObjects::Hopline {

namespace {

// Characters that stand for themselves in an address's query value; every other byte is
// percent-encoded, so the sender cannot add query fields or a fragment to the address.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

std::string percentEncoded(const std::string& text) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHexDigits[byte >> 4]);
            encoded.push_back(kHexDigits[byte & 0x0f]);
        }
    }
    return encoded;
}

bool beginsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Reaps `pid` once it ends, on a thread of its own: the caller neither waits for a started
// program nor keeps anything of it.
void reapWhenEnded(pid_t pid) {
    try {
        std::thread([pid] {
            platform::ProcessExit exit;
            while (platform::waitForProcessExit(pid, std::chrono::hours(1), exit) ==
                   std::errc::timed_out) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the ended process stays a zombie until this process ends.
    }
}

bool openWebTarget(const std::string& address) {
    const std::string withSender =
        address + "?sender=" + percentEncoded(services().ownSpecifier().data());
    pid_t opener = 0;
    if (platform::openWebAddress(withSender, opener)) {
        return false;
    }
    reapWhenEnded(opener);
    return true;
}

} // namespace

bool startProcess(const std::string& executable, const std::string* parameters, int32_t& pid) {
    pid = 0;
    if (executable.empty()) {
        return false;
    }
    if (beginsWith(executable, kWebTargetScheme)) {
        return openWebTarget(executable);
    }
    std::string program = executable;
    std::string argumentText;
    if (executable.front() == '"') {
        const QuotedProgram quoted = splitQuotedProgram(executable);
        program = quoted.program;
        argumentText = quoted.rest;
    }
    if (parameters != nullptr) {
        argumentText += " " + *parameters;
    }
    std::vector<std::string> arguments = splitCommandLine(argumentText);
    if (isBatchWrapperPath(program)) {
        // A shell tool's wrapper is a text file: start the tool it names, as the wrapper would,
        // with the first nine arguments.
        const std::optional<std::string> tool = readBatchWrapper(program);
        if (!tool) {
            return false;
        }
        program = *tool;
        if (arguments.size() > kBatchWrapperArguments) {
            arguments.resize(kBatchWrapperArguments);
        }
    }
    platform::SpawnOptions options;
    options.workingFolder = folderWithSeparator(program);
    options.ownSession = true;
    pid_t started = 0;
    if (platform::spawnProcess(program, arguments, options, started)) {
        return false;
    }
    pid = static_cast<int32_t>(started);
    reapWhenEnded(started);
    return true;
}

bool isProcessAlive(int32_t pid) {
    // kill() with 0 or a negative id would address process groups.
    if (pid <= 0 || ::kill(pid, 0) != 0) {
        return false;
    }
    // An ended child that nobody has reaped yet still answers kill(); its state says it ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    return processStatShowsLive(text);
}

bool processStatShowsLive(const std::string& statText) {
    // The name is written as the process set it, ")" and line ends included; only the fields
    // after it are numbers, so the last ")" of the whole text closes it.
    const size_t nameEnd = statText.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= statText.size()) {
        return false;
    }
    const char state = statText[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

} // namespace VoObjects::Hopline
