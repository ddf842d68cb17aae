// The library's own log: one line per event appended to a file, off until a level is set.
#pragma once

#include <filesystem>
#include <string>

namespace kitro_core {

enum class LogLevel { Off = 0, Warning = 1, Info = 2, All = 3 };

class CoreLog {
public:
    void setFile(std::filesystem::path file) { file_ = std::move(file); }
    void setLevel(LogLevel level) { level_ = level; }

    // Parses "all", "info", "warning" or "none" (letter case ignored); false for anything else.
    static bool parseLevel(const std::string& text, LogLevel& level);

    // Appends "<UTC time> [<LEVEL>] <message>" when the level is on; write failures are
    // ignored, the log never stops an operation.
    void write(LogLevel level, const std::string& message) const;

private:
    std::filesystem::path file_;
    LogLevel level_ = LogLevel::Off;
};

} // namespace kitro_core
