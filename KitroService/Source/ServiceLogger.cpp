#include "ServiceLogger.h"

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Logger.h>
#include <Poco/Path.h>
#include <Poco/PatternFormatter.h>

#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kLoggerName = "KitroLog";
constexpr const char* kLogFileName = "KitroEscalatedPrivilege.log";

struct Marker {
    const char* name;
    int level;
};

constexpr Marker kMarkers[] = {
    {"KitroLog_Fatal", 1},   {"KitroLog_Critical", 2}, {"KitroLog_Error", 3},
    {"KitroLog_Warning", 4}, {"KitroLog_Notice", 5},   {"KitroLog_Information", 6},
    {"KitroLog_Debug", 7},   {"KitroLog_Trace", 8},
};

void RemoveEarlierLogs(const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find(kLogFileName) != std::string::npos &&
            entry->symlink_status().type() == fs::file_type::regular) {
            fs::remove(entry->path(), error);
            error.clear();
        }
    }
}

} // namespace

int LogLevelFromMarkers(const std::string& directories) {
    if (directories.empty()) {
        return 0;
    }
    for (const Marker& marker : kMarkers) {
        Poco::Path found;
        if (Poco::Path::find(directories, marker.name, found)) {
            return marker.level;
        }
    }
    return 0;
}

void InitServiceLogger(const std::string& directory) {
    const int level = LogLevelFromMarkers(directory);
    std::string path = directory;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += kLogFileName;
    if (!directory.empty()) {
        RemoveEarlierLogs(directory);
    }

    Poco::AutoPtr<Poco::FileChannel> file(new Poco::FileChannel);
    file->setProperty("rotation", "1M");
    file->setProperty("archive", "timestamp");
    file->setProperty("purgeCount", "10");
    file->setProperty("path", path);
    file->setProperty("times", "local");

    Poco::AutoPtr<Poco::PatternFormatter> formatter(
        new Poco::PatternFormatter("[%p] %w %b %d %H:%M:%S.%i %Y (%U, %u) -%t"));
    formatter->setProperty("times", "local");

    Poco::AutoPtr<Poco::FormattingChannel> channel(new Poco::FormattingChannel(formatter, file));
    Poco::Logger::create(kLoggerName, channel, level);
}

Poco::Logger* GetServiceLogger() {
    return Poco::Logger::has(kLoggerName);
}

void ShutdownServiceLogger() {
    Poco::Logger::destroy(kLoggerName);
}

void LogServiceDebug(const std::string& text, const char* file, int line) {
    Poco::Logger* logger = GetServiceLogger();
    if (logger != nullptr && logger->debug()) {
        logger->debug(text, file, line);
    }
}

void LogCommandResult(const std::string& text, int status, const char* file, int line) {
    Poco::Logger* logger = GetServiceLogger();
    if (logger != nullptr && logger->debug()) {
        logger->debug(text + " Result: " + std::to_string(status), file, line);
    }
}
