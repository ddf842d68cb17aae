// Short media files made with the ffmpeg tool in a private folder, for the media probe's tests.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include <string>

namespace soundalign {
namespace testing {

class ProbeMedia {
public:
    ProbeMedia();

    // The private folder, and a path inside it.
    std::string Folder() const;
    std::string PathOf(const std::string& a_sName) const;

    // Runs ffmpeg with a_tArguments followed by the output file a_sName; returns its path.
    // Fails the current test when ffmpeg fails.
    std::string Make(const std::string& a_sName, const QStringList& a_tArguments) const;

    // Half a second of a test picture, 64x48, at the given frame rate ("25", "30000/1001").
    static QStringList VideoInput(const QString& a_sRate = "25");
    // Half a second of a mono sine tone at the given sample rate.
    static QStringList AudioInput(int a_iSampleRate = 22050);

private:
    QTemporaryDir m_tFolder;
};

} // namespace testing
} // namespace soundalign
