// The one logging entry point of KitroCmd: writes KTCL.log in the tool's log folder through the
// vell logger, with the calling application's name in every line.
#pragma once

#include <string>

namespace vell {
class LogTargetDefault;
}

class CoreLibLog {
public:
    // Facade levels, most severe first; mapLevel gives their vell levels.
    enum Level { kFatal = 0, kError = 1, kWarning = 2, kInfo = 3, kDebug = 4, kTrace = 5 };

    // Sets up the target for "KTCL.log" in `logFolder` (UTF-8, must exist) at level 40 (marker
    // files may lower it) and the logger, then sets the context name. Failures are not reported:
    // a target that cannot be opened just receives no lines. Meant to be called once.
    static void init(const std::string& logFolder, const std::string& contextName);

    // The name shown in the second context field of later lines.
    static void setContext(const std::string& contextName);

    static CoreLibLog& instance();

    // True when a line at `facadeLevel` would be written; callers test it before building an
    // expensive message.
    bool isEnabled(int facadeLevel) const;

    // vell level of a facade level: 60, 50, 40, 30, 20, 10 for 0 to 5; 50 for anything else.
    static int mapLevel(int facadeLevel);

    // Writes `message` unchanged (percent signs included) at debug, info, warning or error.
    // The calling place (`sourceFile`, `line`) is accepted and not written.
    static void debug(const std::string& message, const char* sourceFile, int line);
    static void info(const std::string& message, const char* sourceFile, int line);
    static void warning(const std::string& message, const char* sourceFile, int line);
    static void error(const std::string& message, const char* sourceFile, int line);

    // Copies `message` to `output`, replacing every searchText by replacementText when the
    // replacement is not empty.
    static void replaceText(const std::string& message, std::string& output);

    static std::string searchText;
    static std::string replacementText;

    // The target that init made, or null; for tests that tune its rotation.
    static vell::LogTargetDefault* defaultTarget();

private:
    CoreLibLog() = default;
    static void write(int vellLevel, const std::string& message);
};
