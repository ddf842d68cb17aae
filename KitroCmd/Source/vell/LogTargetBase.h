// The interface of a log target: something that loggers of its name hand their calls to, and
// that turns each call into a line of its file.
#pragma once

#include "vell/LineLayout.h"
#include "vell/LogHeader.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace vell {

// File encodings of a target: the byte-order mark a new file starts with and how lines are
// encoded.
constexpr int kEncodingUtf8 = 0;
constexpr int kEncodingUtf16Le = 1;

class LogTargetBase {
public:
    // `name` (UTF-8) is the logger name that the registry files the target under.
    explicit LogTargetBase(const char* name);
    LogTargetBase(const LogTargetBase&) = delete;
    LogTargetBase& operator=(const LogTargetBase&) = delete;

    // Opens or creates the file at the target's path and stores its descriptor in `descriptor`;
    // answers whether there is one.
    virtual bool openFile(int& descriptor) = 0;
    virtual ~LogTargetBase();
    // Makes the target ready to write; the registry calls it when the target is registered.
    virtual bool open() = 0;
    virtual bool close() = 0;
    // Writes one call as one line when `level` reaches the target's level. `arguments` null
    // means the format is the message itself; `timestampMs` 0 means now; `takeLock` serialises
    // the write with other processes writing the same file.
    virtual bool writeNarrow(int level, const ContextFields& context, const char* module,
                             const char* function, const char* format, va_list* arguments,
                             std::int64_t timestampMs, bool takeLock) = 0;
    virtual bool writeWide(int level, const ContextFields& context, const wchar_t* module,
                           const wchar_t* function, const wchar_t* format, va_list* arguments,
                           std::int64_t timestampMs, bool takeLock) = 0;
    // Writes the header lines (see LogHeader); `record` may be null.
    virtual bool writeHeader(int level, const ContextFields& context, const LogHeader* record,
                             bool takeLock) = 0;

    const std::wstring& name() const { return name_; }
    int level() const { return level_; }
    bool isOpen() const { return open_; }

    // Registrations of this target; the registry raises the count each time it adds it.
    int registrationCount() const;
    void addRegistration();

protected:
    const std::wstring separator_ = L" | ";
    std::string fileName_ = "VELL.log";
    std::string path_;
    int level_ = 0;
    int descriptor_ = -1;
    bool configured_ = true;
    bool open_ = false;
    int encoding_ = kEncodingUtf16Le;

private:
    std::wstring name_;
    mutable std::mutex registrationGuard_;
    int registrationCount_ = 0;
};

} // namespace vell
