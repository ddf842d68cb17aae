/*
 * Turns each host command into calls on a ScriptLibrary and writes results through hostOut and
 * errors through hostErr. synchronize and mediaInformation start a request, then poll every 50 ms
 * until the JSON reply says isResultAvailable or a deadline, fixed before the start call, passes.
 * rawCall builds arguments and a CallShape from words, and runScript splits each script line into
 * words and dispatches to these same functions. It stops on a time-out or a usage error. The
 * ExitCode values tell the caller how each command ended.
 */
#include "HostCommands.h"

#include "HostConsole.h"
#include "ReplyFields.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quillo_host {
namespace {

using Clock = std::chrono::steady_clock;

// How often the host asks for progress and results, as the script host does.
constexpr std::chrono::milliseconds kPollInterval{50};

// Adds a newline only when the reply lacks one, so an empty reply prints as a blank line; the
// flush makes the reply visible before the next poll or command.
void printReply(FILE* stream, const std::string& reply) {
    std::fputs(reply.c_str(), stream);
    if (reply.empty() || reply.back() != '\n') {
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

// A JSON argument is the text itself, or "@file" for the contents of a file.
bool argumentText(const std::string& word, std::string& text) {
    // An empty word is taken literally as empty text.
    if (word.empty() || word.front() != '@') {
        text = word;
        return true;
    }
    // For "@data.json" the file data.json is read whole in binary mode; a lone "@" names an empty
    // path, which fails to open.
    std::ifstream file(word.substr(1), std::ios::binary);
    if (!file) {
        std::fprintf(hostErr(), "cannot read %s\n", word.c_str() + 1);
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    text = contents.str();
    return true;
}

// The defaulted argument list suits the poll functions, which take no arguments.
CallOutcome callRequest(ScriptLibrary& library, const std::string& function,
                        const std::vector<HostArgument>& arguments = {}) {
    // Only the six known names are passed here, so a call always takes place.
    return *library.call(function, arguments);
}

// A nonzero rc counts as a refusal and is printed with the function name; zero prints nothing.
bool refused(const char* function, const CallOutcome& outcome) {
    if (outcome.rc == 0) {
        return false;
    }
    std::fprintf(hostErr(), "%s returned %lld\n", function, static_cast<long long>(outcome.rc));
    return true;
}

void reportTimeOut(const char* what) {
    std::fprintf(hostErr(), "timed out waiting for the %s result\n", what);
}

// Accepts only text that stoll consumes completely: "12" gives 12, while "12ms", "" or an
// out-of-range number give nullopt. Leading whitespace is skipped by stoll, so " 12" passes.
std::optional<int64_t> parseInteger(const std::string& text) {
    try {
        size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used == text.size()) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Moves a file's modification time forward, so that anything keyed on it sees a change.
int touchForward(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        std::fprintf(hostErr(), "cannot touch %s\n", path.c_str());
        return kExitFailure;
    }
    // Keeps the access time and sets the modification time two seconds past its own previous
    // value, e.g. 1000 becomes 1002, so repeated touches keep moving it forward.
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += 2;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        std::fprintf(hostErr(), "cannot touch %s\n", path.c_str());
        return kExitFailure;
    }
    return kExitSuccess;
}

// Splits on any whitespace; a blank line gives no words, and no word is ever empty.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

} // namespace

int initialize(ScriptLibrary& library, const std::string& logPath) {
    const CallOutcome outcome =
        callRequest(library, "InitializeSoundalign", {HostArgument::text(logPath)});
    return refused("InitializeSoundalign", outcome) ? kExitFailure : kExitSuccess;
}

int synchronize(ScriptLibrary& library, const std::string& natives, const std::string& studios,
                std::chrono::milliseconds timeout) {
    std::string nativeText;
    std::string studioText;
    // Both arguments are resolved before any call, so an unreadable file ends with kExitUsage
    // without starting a request.
    if (!argumentText(natives, nativeText) || !argumentText(studios, studioText)) {
        return kExitUsage;
    }
    // The deadline is taken before the start call, so the timeout covers the whole request.
    const auto deadline = Clock::now() + timeout;
    const CallOutcome started =
        callRequest(library, "SynchronizeVideosAsync",
                    {HostArgument::text(nativeText), HostArgument::text(studioText)});
    if (refused("SynchronizeVideosAsync", started)) {
        return kExitFailure;
    }

    // The counts start at 0/0, so nothing is printed until a poll reports different counts.
    ProgressCounts shown;
    const auto showProgressWhenChanged = [&] {
        const CallOutcome progress = callRequest(library, "PollForSynchronizeVideosProgress");
        // A missing or unparsable reply reads as 0/0.
        const ProgressCounts counts = progressCounts(progress.reply.value_or(""));
        if (counts != shown) {
            shown = counts;
            std::fprintf(hostErr(), "progress %lld/%lld\n",
                         static_cast<long long>(counts.completed),
                         static_cast<long long>(counts.total));
        }
    };
    // Each round polls progress, then the result; the result is checked before the deadline, so
    // one that arrives at the deadline still counts.
    for (;;) {
        showProgressWhenChanged();
        const CallOutcome result = callRequest(library, "PollForSynchronizeVideosResult");
        const std::string reply = result.reply.value_or("");
        if (isResultAvailable(reply)) {
            // The last pair's progress may have landed between the two polls.
            showProgressWhenChanged();
            printReply(hostOut(), reply);
            return kExitSuccess;
        }
        if (Clock::now() >= deadline) {
            reportTimeOut("synchronisation");
            return kExitTimedOut;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

int mediaInformation(ScriptLibrary& library, const std::string& file,
                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The same path argument goes to the start call and to every poll.
    const std::vector<HostArgument> path = {HostArgument::text(file)};
    if (refused("GetMediaInfo", callRequest(library, "GetMediaInfo", path))) {
        return kExitFailure;
    }
    for (;;) {
        const CallOutcome result = callRequest(library, "PollForGetMediaInfoResult", path);
        const std::string reply = result.reply.value_or("");
        if (isResultAvailable(reply)) {
            printReply(hostOut(), reply);
            return kExitSuccess;
        }
        // An invalid request fails at once rather than polling until the deadline; its reply is
        // still printed.
        if (replyStatus(reply) == "requestInvalid") {
            printReply(hostOut(), reply);
            return kExitFailure;
        }
        if (Clock::now() >= deadline) {
            reportTimeOut("media-information");
            return kExitTimedOut;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// words[0] is the function name; the rest are flags or arguments, kept in order.
int rawCall(ScriptLibrary& library, const std::vector<std::string>& words) {
    if (words.empty()) {
        return kExitUsage;
    }
    std::vector<HostArgument> arguments;
    CallShape shape;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--null-args") {
            shape.nullArguments = true;
        } else if (word == "--null-result") {
            shape.nullResult = true;
        } else if (word.rfind("--int=", 0) == 0 || word.rfind("--count=", 0) == 0) {
            const auto value = parseInteger(word.substr(word.find('=') + 1));
            if (!value) {
                std::fprintf(hostErr(), "not a number: %s\n", word.c_str());
                return kExitUsage;
            }
            if (word[2] == 'i') {
                arguments.push_back(HostArgument::number(*value));
            } else {
                shape.countOverride = *value;
            }
        } else {
            // Any other word, including other "--" words, becomes a text argument, with "@file"
            // read from disk.
            std::string text;
            if (!argumentText(word, text)) {
                return kExitUsage;
            }
            arguments.push_back(HostArgument::text(text));
        }
    }
    // Unlike callRequest, any name may arrive here, so an unknown name gives nullopt and is a
    // usage error. A nonzero rc is printed but still returns kExitSuccess.
    const auto outcome = library.call(words.front(), arguments, shape);
    if (!outcome) {
        std::fprintf(hostErr(), "unknown function %s\n", words.front().c_str());
        return kExitUsage;
    }
    std::fprintf(hostOut(), "rc=%lld\n", static_cast<long long>(outcome->rc));
    if (outcome->reply) {
        printReply(hostOut(), *outcome->reply);
    }
    std::fflush(hostOut());
    return kExitSuccess;
}

int runScript(ScriptLibrary& library, const std::string& scriptPath, const HostSettings& settings) {
    std::ifstream script(scriptPath);
    if (!script) {
        std::fprintf(hostErr(), "cannot read %s\n", scriptPath.c_str());
        return kExitUsage;
    }
    int lineNumber = 0;
    for (std::string line; std::getline(script, line);) {
        ++lineNumber;
        const std::vector<std::string> words = splitWords(line);
        // Skips blank lines and lines whose first word starts with '#'; front() of that word is
        // valid because a word is never empty.
        if (words.empty() || words.front().front() == '#') {
            continue;
        }
        const std::string& command = words.front();
        const size_t argumentCount = words.size() - 1;
        int status = kExitUsage;
        // init goes through rawCall, so its rc is printed and a refusal does not stop the script;
        // with no argument it uses the settings' log path.
        if (command == "init" && argumentCount <= 1) {
            const std::string& log = argumentCount == 1 ? words[1] : settings.logPath;
            rawCall(library, {"InitializeSoundalign", log});
            status = kExitSuccess;
        } else if (command == "sync" && argumentCount == 2) {
            status = synchronize(library, words[1], words[2], settings.timeout);
        } else if (command == "media" && argumentCount == 1) {
            status = mediaInformation(library, words[1], settings.timeout);
        } else if (command == "call" && argumentCount >= 1) {
            // The words after "call" form rawCall's list, so the first of them is the function
            // name.
            status = rawCall(library, {words.begin() + 1, words.end()});
        } else if (command == "touch" && argumentCount == 1) {
            status = touchForward(words[1]);
        } else if (command == "sleep" && argumentCount == 1) {
            // A non-numeric sleep leaves kExitUsage and so ends the script.
            const auto milliseconds = parseInteger(words[1]);
            if (milliseconds) {
                std::this_thread::sleep_for(std::chrono::milliseconds(*milliseconds));
                status = kExitSuccess;
            }
        }
        // A command that is unknown or has the wrong number of arguments keeps the initial
        // kExitUsage.
        if (status == kExitUsage) {
            std::fprintf(hostErr(), "%s:%d: cannot run: %s\n", scriptPath.c_str(), lineNumber,
                         line.c_str());
        }
        // A failed media request still printed its reply; the script goes on. A time-out or a
        // bad line ends it.
        if (status == kExitTimedOut || status == kExitUsage) {
            return status;
        }
    }
    return kExitSuccess;
}

} // namespace quillo_host
