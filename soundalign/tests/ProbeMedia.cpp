/*
 * Makes short media files with the ffmpeg command-line tool inside a QTemporaryDir that lives as
 * long as the object. Make joins a name to that folder through PathOf. It runs ffmpeg quietly,
 * with overwrite and no stdin, passing the caller's arguments and then a file:-prefixed output.
 * Failure is reported as a non-fatal expectation together with ffmpeg's error text. VideoInput and
 * AudioInput build lavfi source arguments to pass to it.
 */
#include "ProbeMedia.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace soundalign {
namespace testing {

ProbeMedia::ProbeMedia() {
    EXPECT_TRUE(m_tFolder.isValid());
}

std::string ProbeMedia::Folder() const {
    return m_tFolder.path().toStdString();
}

std::string ProbeMedia::PathOf(const std::string& a_sName) const {
    return m_tFolder.filePath(QString::fromStdString(a_sName)).toStdString();
}

std::string ProbeMedia::Make(const std::string& a_sName, const QStringList& a_tArguments) const {
    const std::string sPath = PathOf(a_sName);
    QProcess tFfmpeg;
    // "file:" keeps ffmpeg from reading a colon in the name as a protocol.
    tFfmpeg.start("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} +
                                a_tArguments +
                                QStringList{"file:" + QString::fromStdString(sPath)});
    // A timeout after 60 s returns false and counts as a failure.
    const bool bFinished = tFfmpeg.waitForFinished(60000);
    EXPECT_TRUE(bFinished && tFfmpeg.exitStatus() == QProcess::NormalExit &&
                tFfmpeg.exitCode() == 0)
        << "ffmpeg failed for " << a_sName << ": " << tFfmpeg.readAllStandardError().toStdString();
    return sPath;
}

QStringList ProbeMedia::VideoInput(const QString& a_sRate) {
    return {"-f", "lavfi", "-i", "testsrc=duration=0.5:size=64x48:rate=" + a_sRate};
}

QStringList ProbeMedia::AudioInput(int a_iSampleRate) {
    return {"-f", "lavfi", "-i",
            QString("sine=frequency=440:duration=0.5:sample_rate=%1").arg(a_iSampleRate)};
}

} // namespace testing
} // namespace soundalign
