#include "postkit/CLogger.h"

#include "StandardOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace postkit {

namespace {

const char* const kDefaultLogFileName = "postkit.log";
const char* const kBackupSuffix = "_bkp";

std::string ToUtf8(const QString& sText) {
    return sText.toUtf8().toStdString();
}

} // namespace

CLogger::CLogger(const std::string& sPath, _LOG_LEVEL_E eLevel)
    : m_sLogFileName(QString::fromStdString(sPath)), m_eLogLevel(eLevel),
      m_tLogFile(m_sLogFileName), m_tLogStream(&m_tLogFile) {
    m_tLogStream.setCodec("UTF-8");
}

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
    const QFileInfo tExisting(m_sLogFileName);
    // A folder at the log path belongs to the caller: moving it aside would get it deleted, with
    // its contents, as the backup of the next run.
    if (tExisting.isDir()) {
        WriteStandardOutputLine("Could not open log file for writing:" + ToUtf8(m_sLogFileName));
        return 4;
    }
    if (tExisting.exists() || tExisting.isSymLink()) {
        WriteStandardOutputLine("Logfile:" + ToUtf8(m_sLogFileName) +
                                " already exists. Renaming it.");
        RenameExistingLogFile(m_sLogFileName);
    }
    if (!m_tLogFile.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)) {
        WriteStandardOutputLine("Could not open log file for writing:" + ToUtf8(m_sLogFileName));
        return 4;
    }
    return 0;
}

int CLogger::Log(_LOG_LEVEL_E eLevel, const char* pszFunction, const char* pszFormat,
                 va_list tArgs) {
    if (eLevel > m_eLogLevel) {
        return 0;
    }
    char szMessage[kMaxMessageBytes + 1] = {};
    std::vsnprintf(szMessage, sizeof(szMessage), pszFormat, tArgs);

    const auto tLevelName = g_tLogLevelMap.find(eLevel);
    m_tLogStream << static_cast<const void*>(QThread::currentThreadId()) << " | "
                 << (tLevelName != g_tLogLevelMap.end() ? QString::fromStdString(tLevelName->second)
                                                        : QString::number(eLevel))
                 << " | " << QString::fromUtf8(szMessage) << " | " << QString::fromUtf8(pszFunction)
                 << '\n';
    m_tLogStream.flush();
    CheckAndRollTheLogFile();
    return 0;
}

void CLogger::CheckAndRollTheLogFile() {
    const qint64 iSize = m_tLogFile.size();
    if (iSize < kMaxLogFileSize) {
        return;
    }
    WriteStandardOutputLine("File size[" + std::to_string(iSize) + "] has exceeded the limit of " +
                            std::to_string(kMaxLogFileSize) + " bytes. Truncating it.");
    m_tLogFile.resize(0);
}

void CLogger::RenameExistingLogFile(const QString& sLogFileName) {
    const QString sBackupName = sLogFileName + QString::fromLatin1(kBackupSuffix);
    const QFileInfo tBackup(sBackupName);
    // A link is removed itself, never the folder it points to.
    if (tBackup.isDir() && !tBackup.isSymLink()) {
        QDir(sBackupName).removeRecursively();
    } else if (tBackup.exists() || tBackup.isSymLink()) {
        QFile::remove(sBackupName);
    }
    QFile::rename(sLogFileName, sBackupName);
}

int CLogger::Deinitialize() {
    m_tLogStream.flush();
    m_tLogFile.close();
    return 0;
}

} // namespace postkit
