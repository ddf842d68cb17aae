/*
 * Formats each call that passes the level test into one buffer: a local time stamp, a padded level
 * name, the message and a line feed. WriteLine then writes that buffer out, so a failure at any
 * step after the level test is only counted. LevelName serves both the time stamp and Describe.
 */
#include "nkfoundation/util/Log.h"

#include "nkfoundation/impl/UTF8Builder.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace nkfoundation::impl {

const char* AbstractLog::LevelName(int32_t level) {
    static constexpr const char* kNames[] = {"OFF",  "FATAL", "ERROR", "WARN",
                                             "INFO", "DEBUG", "TRACE", "ALL"};
    // Levels start at -1, so each name sits one slot later: WARN (2) is kNames[3]. Any value
    // outside -1..6 gets "" rather than reading past the table.
    return level >= util::kLogOff && level <= util::kLogAll ? kNames[level + 1] : "";
}

void AbstractLog::Describe(data::INKStringAppender& appender) const {
    INKType::Describe(appender);
    data::AppendFormat(appender, " { level = %s }", LevelName(Level()));
}

} // namespace nkfoundation::impl

namespace nkfoundation::util {
namespace {

void AppendTimeStamp(data::INKStringAppender& line, int32_t level) {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0. Microseconds divided by 1000 give 0-999
    // milliseconds, and %-5s pads "INFO" to "INFO " so the messages line up.
    data::AppendFormat(line, "%04d-%02d-%02d %02d:%02d:%02d:%03d : %-5s ", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int32_t>(now.tv_usec / 1000),
                       impl::AbstractLog::LevelName(level));
}

// The whole line at once, so lines of different threads never mix. False when the line could
// not be written whole.
bool WriteLine(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero count or any error other than an interrupt ends the attempt. After a partial
        // write the loop carries on from the first unwritten byte.
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

void StdStreamLog::Log(int32_t level, const INKType* object) {
    if (level <= Level()) {
        LogV(level, "%@", data::PackFormatArgs(object).View());
    }
}

void StdStreamLog::LogV(int32_t level, const char* format, data::FormatArgs args) {
    // Calls filtered out here are not counted as dropped.
    if (level > Level()) {
        return;
    }
    bool written = false;
    try {
        impl::UTF8BuilderT<1023> line;
        AppendTimeStamp(line, level);
        data::AppendFormatV(line, format, args);
        data::AppendFormat(line, "\n");
        written = WriteLine(descriptor_, line.Bytes(), line.Length());
    } catch (...) {
        // A message that cannot be formatted (no memory, a bad format) is lost like an
        // unwritable one.
    }
    if (!written) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

StdStreamLog* DefaultLog() {
    // Function-local static initialisation is thread-safe, so concurrent first callers share one
    // log.
    static const base::Immortal<StdStreamLog> log(kLogInfo, STDERR_FILENO);
    return log.get();
}

void LogAtLevelV(int32_t level, const char* format, data::FormatArgs args) {
    DefaultLog()->LogV(level, format, args);
}

} // namespace nkfoundation::util
