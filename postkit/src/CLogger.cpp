#include "postkit/CLogger.h"

#include "postkit/LogTarget.h"
#include "postkit/StandardOutput.h"

#include "SigpipeBlock.h"

#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace postkit {

namespace {

const char* const kDefaultLogFileName = "postkit.log";
const char* const kBackupSuffix = "_bkp";

std::string ToUtf8(const QString& sText) {
    return sText.toUtf8().toStdString();
}

// What stands at a path, looked at itself: a link is a link, whatever it points to.
enum class EntryKind { Missing, RegularFile, Link, Folder, Other };

EntryKind KindOfEntry(const QString& sPath) {
    struct stat tStatus {};
    if (::lstat(QFile::encodeName(sPath).constData(), &tStatus) != 0) {
        // Nothing that can be looked at: opening it decides.
        return EntryKind::Missing;
    }
    if (S_ISREG(tStatus.st_mode)) {
        return EntryKind::RegularFile;
    }
    if (S_ISLNK(tStatus.st_mode)) {
        return EntryKind::Link;
    }
    return S_ISDIR(tStatus.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

void RefuseLogFile(const QString& sName) {
    WriteStandardOutputLine("Could not open log file for writing:" + ToUtf8(sName));
}

} // namespace

CLogger::CLogger(const std::string& sPath, _LOG_LEVEL_E eLevel)
    : m_sLogFileName(QString::fromStdString(sPath)), m_eLogLevel(eLevel),
      m_tLogFile(m_sLogFileName) {}

CLogger::~CLogger() {
    Deinitialize();
}

int CLogger::GetInstance(CLoggerUniquePtr& rpLogger, const std::string& sPath,
                         _LOG_LEVEL_E eLevel) {
    auto pLogger = std::make_unique<CLogger>(sPath, eLevel);
    const int iResult = pLogger->Initialize();
    if (iResult != 0) {
        WriteStandardOutputLine("Logger initialization failed:" + std::to_string(iResult));
        return iResult;
    }
    rpLogger = std::move(pLogger);
    return 0;
}

int CLogger::Initialize() {
    if (m_sLogFileName.isEmpty()) {
        m_sLogFileName = QString::fromLatin1(kDefaultLogFileName);
        m_tLogFile.setFileName(m_sLogFileName);
    }
    switch (KindOfEntry(m_sLogFileName)) {
    case EntryKind::Folder:
        // A folder at the log path belongs to the caller, and so does its contents.
        RefuseLogFile(m_sLogFileName);
        return 4;
    case EntryKind::RegularFile:
        WriteStandardOutputLine("Logfile:" + ToUtf8(m_sLogFileName) +
                                " already exists. Renaming it.");
        if (!RenameExistingLogFile(m_sLogFileName)) {
            RefuseLogFile(m_sLogFileName);
            return 4;
        }
        break;
    case EntryKind::Missing:
    case EntryKind::Link:
    case EntryKind::Other:
        // A link, a device or a FIFO (/dev/null, /dev/stderr) is where the caller wants the log
        // to go: it is appended to as it stands, never moved aside or emptied.
        break;
    }
    const LogTarget tTarget = OpenLogTarget(ToUtf8(m_sLogFileName));
    if (tTarget.iDescriptor < 0 ||
        !m_tLogFile.open(tTarget.iDescriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
        if (tTarget.iDescriptor >= 0) {
            ::close(tTarget.iDescriptor);
        }
        RefuseLogFile(m_sLogFileName);
        return 4;
    }
    m_bOwnRegularFile = tTarget.bOwnRegularFile;
    return 0;
}

int CLogger::Log(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat,
                 va_list tArgs) {
    std::string sLine;
    if (FormatLine(eLevel, pszFunction, pszFormat, tArgs, sLine)) {
        WriteLine(sLine);
    }
    return 0;
}

bool CLogger::FormatLine(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat,
                         va_list tArgs, std::string& rsLine) const {
    if (eLevel > m_eLogLevel) {
        return false;
    }
    char szMessage[kMaxMessageBytes + 1] = {};
    std::vsnprintf(szMessage, sizeof(szMessage), pszFormat, tArgs);

    const auto tLevelName = g_tLogLevelMap.find(eLevel);
    const std::string sLevelName = tLevelName != g_tLogLevelMap.end()
                                       ? tLevelName->second
                                       : std::to_string(static_cast<int>(eLevel));
    char szThread[2 + 2 * sizeof(void*) + 1] = {};
    std::snprintf(szThread, sizeof(szThread), "%p",
                  static_cast<const void*>(QThread::currentThreadId()));
    rsLine =
        std::string(szThread) + " | " + sLevelName + " | " + szMessage + " | " + pszFunction + "\n";
    return true;
}

void CLogger::WriteLine(const std::string& sLine) {
    if (m_bStopped) {
        ++m_uiDroppedLines;
        return;
    }
    bool bReaderGone = false;
    {
        const SigpipeBlock tBlock;
        if (m_tLogFile.write(sLine.data(), static_cast<qint64>(sLine.size())) !=
            static_cast<qint64>(sLine.size())) {
            ++m_uiDroppedLines;
            bReaderGone = tBlock.ConsumeRaisedSigpipe();
        }
    }
    if (bReaderGone) {
        // A pipe nobody reads any more takes nothing again: like a file that may not be emptied
        // at its size limit, it is written to no more.
        WriteStandardOutputLine("The reader of the log file has gone: logging to it stops.");
        m_bStopped = true;
        return;
    }
    CheckAndRollTheLogFile();
}

void CLogger::CheckAndRollTheLogFile() {
    const qint64 iSize = m_tLogFile.size();
    if (iSize < kMaxLogFileSize) {
        return;
    }
    const std::string sExceeded = "File size[" + std::to_string(iSize) +
                                  "] has exceeded the limit of " + std::to_string(kMaxLogFileSize) +
                                  " bytes.";
    if (!m_bOwnRegularFile) {
        // Somebody else's file, reached through a link: it is never emptied.
        WriteStandardOutputLine(sExceeded + " It is not the log's own file: logging to it stops.");
        m_bStopped = true;
        return;
    }
    WriteStandardOutputLine(sExceeded + " Truncating it.");
    m_tLogFile.resize(0);
}

bool CLogger::RenameExistingLogFile(const QString& sLogFileName) {
    const QString sBackupName = sLogFileName + QString::fromLatin1(kBackupSuffix);
    const EntryKind eBackup = KindOfEntry(sBackupName);
    if (eBackup == EntryKind::Folder || eBackup == EntryKind::Other) {
        // Not an earlier backup: somebody else's folder, device or FIFO, left as it is.
        return false;
    }
    // One step that replaces an earlier backup file, or a link there (the link, not its target).
    // A failure is not reported: the log is then started afresh without a backup.
    ::rename(QFile::encodeName(sLogFileName).constData(),
             QFile::encodeName(sBackupName).constData());
    return true;
}

int CLogger::Deinitialize() {
    m_tLogFile.close();
    return 0;
}

} // namespace postkit
