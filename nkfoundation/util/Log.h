// The library log: time-stamped lines of a level and a formatted message, written to a
// descriptor (standard error for the default log) with one write per line.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/Format.h"

#include <atomic>
#include <cstdint>

namespace nkfoundation::util {

enum LogLevel : int32_t {
    kLogOff = -1,
    kLogFatal = 0,
    kLogError = 1,
    kLogWarn = 2,
    kLogInfo = 3,
    kLogDebug = 4,
    kLogTrace = 5,
    kLogAll = 6,
};

// A log writes the calls whose level is at most its own level.
class INKLog : public INKType {
public:
    virtual int32_t Level() const = 0;
    virtual void SetLevel(int32_t level) = 0;
    // Writes the object's description ("%@") when level passes.
    virtual void Log(int32_t level, const INKType* object) = 0;
    // Writes one line formatted from format and args when level passes.
    virtual void LogV(int32_t level, const char* format, data::FormatArgs args) = 0;
};

} // namespace nkfoundation::util

namespace nkfoundation::impl {

class AbstractLog : public util::INKLog {
public:
    explicit AbstractLog(int32_t level) : level_(level) {}

    // "OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE", "ALL"; "" for other values.
    static const char* LevelName(int32_t level);

    int32_t Level() const override { return level_.load(std::memory_order_relaxed); }
    // No range check.
    void SetLevel(int32_t level) override { level_.store(level, std::memory_order_relaxed); }
    // The default description, then " { level = NAME }".
    void Describe(data::INKStringAppender& appender) const override;

private:
    std::atomic<int32_t> level_;
};

} // namespace nkfoundation::impl

namespace nkfoundation::util {

// Lines read "2024-03-07 14:05:09:123 : WARN  message" and end with CR LF. Each line is one
// write to the descriptor. Logging never raises: it is called from catch blocks and on the
// way out of failing connections, so a line that cannot be made or written (a closed or full
// stream, a descriptor that is not open) is dropped and counted.
class StdStreamLog final : public impl::AbstractLog {
public:
    StdStreamLog(int32_t level, int descriptor) : AbstractLog(level), descriptor_(descriptor) {}

    void Log(int32_t level, const INKType* object) override;
    void LogV(int32_t level, const char* format, data::FormatArgs args) override;

    // How many lines that passed the level test were lost.
    uint64_t DroppedLines() const { return dropped_.load(std::memory_order_relaxed); }

private:
    int descriptor_;
    std::atomic<uint64_t> dropped_{0};
};

// The process-wide log on standard error at INFO, made on first use and never destroyed.
StdStreamLog* DefaultLog();

template <class... A>
void LogWith(INKLog* log, int32_t level, const char* format, const A&... args) {
    log->LogV(level, format, data::PackFormatArgs(args...).View());
}

// The default log's lines.
void LogAtLevelV(int32_t level, const char* format, data::FormatArgs args);

template <class... A>
void LogAtLevel(int32_t level, const char* format, const A&... args) {
    LogAtLevelV(level, format, data::PackFormatArgs(args...).View());
}
template <class... A>
void LogFatal(const char* format, const A&... args) {
    LogAtLevel(kLogFatal, format, args...);
}
template <class... A>
void LogError(const char* format, const A&... args) {
    LogAtLevel(kLogError, format, args...);
}
template <class... A>
void LogInfo(const char* format, const A&... args) {
    LogAtLevel(kLogInfo, format, args...);
}

} // namespace nkfoundation::util
