// quillo_host: stands in for the script host that loads the sound-alignment script-interface
// library, calls its request functions with tagged records, polls for progress and results, and
// prints the replies.
#include "HostCommands.h"
#include "HostConsole.h"
#include "ScriptLibrary.h"

#include "platform/ExecutablePath.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace quillo_host;

// Library file name that parseCommandLine resolves beside the executable; --library replaces the
// whole resulting path, not just the name.
constexpr const char* kDefaultLibrary = "libSoundalignQuilloInterface.so";

constexpr const char* kUsage =
    "usage: quillo_host [--library PATH] [--log PATH] [--timeout SECONDS] COMMAND\n"
    "  sync NATIVES STUDIOS   synchronise two JSON arrays of paths (text or @file)\n"
    "  media FILE             print the media information of FILE\n"
    "  call FUNCTION [ARG...] one raw call (--int=N, --count=N, --null-args,\n"
    "                         --null-result)\n"
    "  script FILE            run init, sync, media, call, touch and sleep lines\n";

// Filled by parseCommandLine: `command` holds the verb first and then its arguments, and
// `settings` carries the log path and the request timeout to the commands.
struct CommandLine {
    std::string library;
    HostSettings settings;
    std::vector<std::string> command;
};

// An unset or empty TMPDIR both fall back to /tmp, so the log lands in e.g.
// "/tmp/quillo_host.log".
std::string defaultLogPath() {
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = (temporary != nullptr && *temporary != '\0') ? temporary : "/tmp";
    return folder + "/quillo_host.log";
}

// Defaults are set first so options given later override them. Any unknown option, an option
// without a value, a bad timeout or a wrong argument count for the verb returns false, which main
// turns into the usage text.
bool parseCommandLine(int argc, char** argv, CommandLine& line) {
    line.library = platform::pathBesideExecutable(kDefaultLibrary);
    line.settings.logPath = defaultLogPath();
    int index = 1;
    // Options are taken in option/value pairs only up to the first word not starting with "--".
    // This is why "call"'s own flags such as --int=N, which follow the verb, are left for the
    // command.
    for (; index < argc && std::strncmp(argv[index], "--", 2) == 0; index += 2) {
        const std::string option = argv[index];
        if (index + 1 >= argc) {
            return false;
        }
        const std::string value = argv[index + 1];
        if (option == "--library") {
            line.library = value;
        } else if (option == "--log") {
            line.settings.logPath = value;
        } else if (option == "--timeout") {
            char* end = nullptr;
            const double seconds = std::strtod(value.c_str(), &end);
            // Rejects an empty value, trailing characters and zero or negative seconds; "2.5"
            // becomes 2500 ms, with fractions of a millisecond truncated.
            if (end == value.c_str() || *end != '\0' || seconds <= 0) {
                return false;
            }
            line.settings.timeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
        } else {
            return false;
        }
    }
    line.command.assign(argv + index, argv + argc);
    if (line.command.empty()) {
        return false;
    }
    const std::string& verb = line.command.front();
    const size_t arguments = line.command.size() - 1;
    // Argument counts exclude the verb: sync takes two, media and script one, and call at least
    // the function name.
    return (verb == "sync" && arguments == 2) || (verb == "media" && arguments == 1) ||
           (verb == "call" && arguments >= 1) || (verb == "script" && arguments == 1);
}

// call and script run without the initialize step here, so any initialisation they need is their
// own; sync and media are initialized first with the log path and give up on its status.
int runCommand(ScriptLibrary& library, const CommandLine& line) {
    const std::string& verb = line.command.front();
    if (verb == "call") {
        return rawCall(library, {line.command.begin() + 1, line.command.end()});
    }
    if (verb == "script") {
        return runScript(library, line.command[1], line.settings);
    }
    if (const int status = initialize(library, line.settings.logPath); status != kExitSuccess) {
        return status;
    }
    if (verb == "sync") {
        return synchronize(library, line.command[1], line.command[2], line.settings.timeout);
    }
    // Parsing admits only four verbs, so whatever reaches here is "media".
    return mediaInformation(library, line.command[1], line.settings.timeout);
}

} // namespace

int main(int argc, char** argv) {
    keepOwnStandardStreams();
    CommandLine line;
    if (!parseCommandLine(argc, argv, line)) {
        std::fputs(kUsage, hostErr());
        return kExitUsage;
    }
    std::string error;
    // On failure load leaves a null pointer and its reason in `error`.
    const std::unique_ptr<ScriptLibrary> library = ScriptLibrary::load(line.library, error);
    if (!library) {
        std::fprintf(hostErr(), "quillo_host: %s\n", error.c_str());
        return kExitFailure;
    }
    const int status = runCommand(*library, line);
    // Flushed by hand because _exit below skips the stdio flushing that a normal return would do.
    std::fflush(hostOut());
    std::fflush(hostErr());
    if (status == kExitTimedOut) {
        // A request is still running: leave at once rather than wait for it while the library's
        // engine is torn down at exit.
        ::_exit(status);
    }
    // terminate runs only on the normal path, after the command's status is known, and that status
    // still becomes the exit code.
    library->terminate();
    return status;
}
