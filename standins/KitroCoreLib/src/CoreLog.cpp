/*
 * Writes the library log: a level filter, a UTC timestamp with milliseconds and the level's name
 * before each message, plus a parser that turns configuration text into a level.
 */
#include "CoreLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>

namespace kitro_core {
namespace {

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Warning:
        return "WARNING";
    case LogLevel::Info:
        return "INFO";
    // Any level other than Warning or Info, All included, is labelled DEBUG.
    default:
        return "DEBUG";
    }
}

std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the sub-second part is kept, because to_time_t drops it; e.g. a count ending in 5123 ms
    // gives 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm parts{};
    // gmtime_r fills caller-owned storage instead of a shared static buffer.
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char withMillis[48];
    // Milliseconds are zero-padded to three digits; e.g. 7 ms is written as .007Z.
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

} // namespace

// A lowercased copy is compared, so "Info" and "INFO" both match; `level` is left untouched when
// false is returned.
bool CoreLog::parseLevel(const std::string& text, LogLevel& level) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "all") {
        level = LogLevel::All;
    } else if (lower == "info") {
        level = LogLevel::Info;
    } else if (lower == "warning") {
        level = LogLevel::Warning;
    } else if (lower == "none") {
        level = LogLevel::Off;
    } else {
        return false;
    }
    return true;
}

void CoreLog::write(LogLevel level, const std::string& message) const {
    // Levels compare by value, so a message passes when its level is at most the configured one;
    // with level_ Info (2), Warning (1) is written and All (3) is not.
    if (level_ == LogLevel::Off || level > level_ || file_.empty()) {
        return;
    }
    std::error_code ignored;
    // Errors go into `ignored`, so a folder that cannot be created never throws; the open below
    // then simply fails.
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // The file is reopened in append mode for each line.
    std::ofstream out(file_, std::ios::app);
    out << utcNow() << " [" << levelName(level) << "] " << message << '\n';
}

} // namespace kitro_core
