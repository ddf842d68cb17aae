// The host's commands: initialise the library, run a synchronisation or a media-information
// request to its end by polling, make one raw call, or run a script of such commands in one
// process.
#pragma once

#include "ScriptLibrary.h"

#include <chrono>
#include <string>
#include <vector>

namespace quillo_host {

enum ExitCode : int {
    kExitSuccess = 0,
    kExitFailure = 1,  // the library could not be used or refused a request
    kExitTimedOut = 2, // no result before the deadline
    kExitUsage = 64,
};

struct HostSettings {
    std::string logPath;
    std::chrono::milliseconds timeout{std::chrono::seconds(300)};
};

// InitializeSoundalign with the log path; kExitSuccess when it returned 0.
int initialize(ScriptLibrary& library, const std::string& logPath);

// Starts a synchronisation and polls until its result arrives, writing "progress C/T" lines to
// standard error and the result reply to standard output. NATIVES and STUDIOS are JSON text or
// "@file".
int synchronize(ScriptLibrary& library, const std::string& natives, const std::string& studios,
                std::chrono::milliseconds timeout);

// Starts a media-information request and polls until its result arrives; prints the reply.
int mediaInformation(ScriptLibrary& library, const std::string& file,
                     std::chrono::milliseconds timeout);

// One raw call: FUNCTION then its arguments, where "--int=N" passes a number, "--count=N"
// overrides the argument count, "--null-args" passes a null argument array and "--null-result" a
// null result record. Prints "rc=<n>" and any reply.
int rawCall(ScriptLibrary& library, const std::vector<std::string>& words);

// Runs the commands of a script file, one a line, in this process.
int runScript(ScriptLibrary& library, const std::string& scriptPath, const HostSettings& settings);

} // namespace quillo_host
