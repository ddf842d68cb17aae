// The file form of the sound-alignment log: one log file with one backup of the previous run,
// cut back to empty when it reaches its size limit.
#pragma once

#include "postkit/Logger.h"

#include <QFile>
#include <QString>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace postkit {

class CLogger;
using CLoggerUniquePtr = std::unique_ptr<CLogger>;

// The process-wide logger behind ILogger; null until ILogger::CreateInstance succeeds.
extern CLoggerUniquePtr g_pLogger;

class CLogger : public ILogger {
public:
    // Size at which the log file is emptied in place.
    static constexpr int64_t kMaxLogFileSize = 50000000;
    // Longest message written; longer ones are cut to this many bytes.
    static constexpr size_t kMaxMessageBytes = 255;

    CLogger(const std::string& sPath, _LOG_LEVEL_E eLevel);
    ~CLogger() override;

    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Creates and initialises a logger into rpLogger (replacing what it held). Returns 0, or the
    // code of Initialize; on failure rpLogger is unchanged.
    static int GetInstance(CLoggerUniquePtr& rpLogger, const std::string& sPath,
                           _LOG_LEVEL_E eLevel);

    // Moves an existing regular log file to its backup and opens a new, empty one; a link, a
    // device or a FIFO at the path is appended to as it stands (see LogTarget.h). Returns 0, or 4
    // when the file cannot be opened, when a folder stands at the path, when the link there
    // belongs to someone else in a folder others may write, or when something other than a file
    // or a link stands at the backup name (all are left untouched).
    int Initialize();

    // Writes one line when the level passes the threshold. Returns 0.
    int Log(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat, va_list tArgs)
        __attribute__((format(printf, 4, 0)));

    // The line a call would write, in rsLine (line end included), or false when the level does
    // not pass the threshold.
    bool FormatLine(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat,
                    va_list tArgs, std::string& rsLine) const __attribute__((format(printf, 4, 0)));

    // Writes one formatted line whole, or drops and counts it; then checks the size limit. A pipe
    // whose reader has gone stops the log, with one line on standard output.
    void WriteLine(const std::string& sLine);

    // Empties the file in place once it has reached kMaxLogFileSize; a file that is not the log's
    // own (reached through a link) is never emptied: the log stops writing there instead.
    void CheckAndRollTheLogFile();

    // Keeps the existing file as "<name>_bkp", replacing a file or a link standing there. Returns
    // false, and changes nothing, when anything else (a folder, a device, a FIFO) stands there.
    bool RenameExistingLogFile(const QString& sLogFileName);

    // Closes the log file. Returns 0.
    int Deinitialize();

    // How many lines that passed the threshold could not be written (a full pipe, a full disk).
    uint64_t DroppedLines() const { return m_uiDroppedLines; }

private:
    QString m_sLogFileName;
    _LOG_LEVEL_E m_eLogLevel;
    // Written one whole line per write, unbuffered, so that a line a full pipe cannot take is
    // dropped whole and the next one starts clean.
    QFile m_tLogFile;
    // False for a link's target, a device or a FIFO: appended to, never emptied.
    bool m_bOwnRegularFile = false;
    // Set once a file that may not be emptied has reached the size limit, or a pipe's reader has
    // gone.
    bool m_bStopped = false;
    uint64_t m_uiDroppedLines = 0;
};

} // namespace postkit
