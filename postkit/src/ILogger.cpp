#include "postkit/CLogger.h"

#include "postkit/LogCapture.h"
#include "postkit/StandardOutput.h"

#include "CapturingThread.h"
#include "StandardOutputStop.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace postkit {

const std::map<_LOG_LEVEL_E, std::string> g_tLogLevelMap = {
    {LOG_LEVEL_ERROR, "ERROR"},
    {LOG_LEVEL_WARN, "WARN "},
    {LOG_LEVEL_INFO, "INFO "},
    {LOG_LEVEL_DEBUG, "DEBUG"},
};

#ifdef SOUNDALIGN_SINGLE_LIBRARY

// The single library has no log file: every call is one "message | signature" line on standard
// output, at every level and at any length.
int ILogger::CreateInstance(const std::string&, _LOG_LEVEL_E) {
    return 0;
}

int ILogger::DestroyLogger() {
    return 0;
}

int ILogger::Log(_LOG_LEVEL_E, const char* pszFunction, const char* pszFormat, ...) {
    va_list tArgs;
    va_start(tArgs, pszFormat);
    va_list tArgsForLength;
    va_copy(tArgsForLength, tArgs);
    const int iLength = std::vsnprintf(nullptr, 0, pszFormat, tArgsForLength);
    va_end(tArgsForLength);
    std::vector<char> tMessage(iLength > 0 ? static_cast<size_t>(iLength) + 1 : 1, '\0');
    if (iLength > 0) {
        std::vsnprintf(tMessage.data(), tMessage.size(), pszFormat, tArgs);
    }
    va_end(tArgs);
    std::string sLine = std::string(tMessage.data()) + " | " + pszFunction;
    if (ThreadLogCapture* pCapture = CaptureOfThisThread()) {
        pCapture->Keep(std::move(sLine));
    } else {
        WriteStandardOutputLine(sLine);
    }
    return 5;
}

void WriteCapturedLines(const std::vector<std::string>& tLines) {
    for (const std::string& sLine : tLines) {
        WriteStandardOutputLine(sLine);
    }
}

void WriteStandardOutputStopNotice() {
    // The log is standard output itself: there is nowhere left to say it.
    TakeStandardOutputStopNotice();
}

#else

CLoggerUniquePtr g_pLogger;

namespace {

// Serialises writers with the replacement and destruction of the process-wide logger, so a line
// is written whole and nobody writes through a logger that is being destroyed.
std::mutex& LoggerMutex() {
    static std::mutex tMutex;
    return tMutex;
}

// Set on a thread while it holds the logger's mutex for a log call.
thread_local bool t_bInLogCall = false;

// Writes one line straight to the log, past any capture of this thread. The mutex is held.
void WriteLineNow(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));
void WriteLineNow(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat, ...) {
    va_list tArgs;
    va_start(tArgs, pszFormat);
    g_pLogger->Log(eLevel, pszFunction, pszFormat, tArgs);
    va_end(tArgs);
}

// Holds the logger's mutex for one log call. A notice that came up during the call (standard
// output found without a reader by a line the call wrote there) is logged as the call ends.
class LogCallLock {
public:
    LogCallLock() : m_tLock(LoggerMutex()) { t_bInLogCall = true; }
    ~LogCallLock() {
        const char* pszFunction = TakeStandardOutputStopNotice();
        if (pszFunction != nullptr && g_pLogger) {
            WriteLineNow(LOG_LEVEL_WARN, pszFunction,
                         "The reader of standard output has gone: writing to it stops.");
        }
        t_bInLogCall = false;
    }

    LogCallLock(const LogCallLock&) = delete;
    LogCallLock& operator=(const LogCallLock&) = delete;

private:
    std::lock_guard<std::mutex> m_tLock;
};

} // namespace

void WriteStandardOutputStopNotice() {
    if (!t_bInLogCall) {
        // Written as the lock is let go.
        const LogCallLock tLock;
    }
}

int ILogger::CreateInstance(const std::string& sPath, _LOG_LEVEL_E eLevel) {
    CLoggerUniquePtr pNewLogger;
    const int iResult = CLogger::GetInstance(pNewLogger, sPath, eLevel);
    if (iResult != 0) {
        WriteStandardOutputLine("CLogger::GetInstance failed:" + std::to_string(iResult));
        return iResult;
    }
    {
        std::lock_guard<std::mutex> tLock(LoggerMutex());
        g_pLogger.swap(pNewLogger);
    }
    // pNewLogger now holds the previous logger, destroyed here outside the lock.
    return 0;
}

int ILogger::Log(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat, ...) {
    ThreadLogCapture* const pCapture = CaptureOfThisThread();
    std::string sLine;
    bool bFormatted = false;
    {
        const LogCallLock tLock;
        if (!g_pLogger) {
            WriteStandardOutputLine("Logger is not created.So exiting.");
            return 1;
        }
        va_list tArgs;
        va_start(tArgs, pszFormat);
        if (pCapture != nullptr) {
            bFormatted = g_pLogger->FormatLine(eLevel, pszFunction, pszFormat, tArgs, sLine);
        } else {
            g_pLogger->Log(eLevel, pszFunction, pszFormat, tArgs);
        }
        va_end(tArgs);
    }
    // Outside the lock: a capture's holder may make this thread wait, or write lines itself.
    if (bFormatted) {
        pCapture->Keep(std::move(sLine));
    }
    return 5;
}

void WriteCapturedLines(const std::vector<std::string>& tLines) {
    const LogCallLock tLock;
    if (!g_pLogger) {
        return;
    }
    for (const std::string& sLine : tLines) {
        g_pLogger->WriteLine(sLine);
    }
}

int ILogger::DestroyLogger() {
    CLoggerUniquePtr pOldLogger;
    {
        std::lock_guard<std::mutex> tLock(LoggerMutex());
        pOldLogger.swap(g_pLogger);
    }
    return 0;
}

#endif

} // namespace postkit
