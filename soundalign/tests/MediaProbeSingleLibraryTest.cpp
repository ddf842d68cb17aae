// In the single-library form the probe's error lines go to standard output and carry
// "UNKNOWN ERROR" in place of FFmpeg's text.
#include "ProbeInputs.h"
#include "soundalign/CMediaProbe.h"

#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace soundalign {
namespace {

using ::testing::HasSubstr;

// Each probe error line ends in "UNKNOWN ERROR", a comma, the path and " | ".
TEST(MediaProbeSingleLibrary, ErrorLinesCarryNoFfmpegText) {
    QTemporaryDir tFolder;
    ASSERT_TRUE(tFolder.isValid());
    const std::string sAudioOnly = tFolder.filePath("audio-only.wav").toStdString();
    test::MakeMedia(sAudioOnly, test::Concat({test::AudioInput(), {"-c:a", "pcm_s16le"}}));
    const std::string sFolder = QDir(tFolder.path()).absolutePath().toStdString();
    MediaInfo tInfo;

    ::testing::internal::CaptureStdout();
    // Both probes run while standard output is captured, so their error lines end up in sOutput:
    // the audio-only file opens but has no video stream, and the folder cannot be opened.
    EXPECT_EQ(SOUNDALIGN_STATUS_NO_STREAM, CMediaProbe().GetMediaInfoInternal(sAudioOnly, tInfo));
    EXPECT_EQ(SOUNDALIGN_STATUS_OPEN_FAILED, CMediaProbe().GetMediaInfoInternal(sFolder, tInfo));
    const std::string sOutput = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(sOutput, HasSubstr("Could not find any video stream in the file.UNKNOWN ERROR," +
                                   sAudioOnly + " | "));
    EXPECT_THAT(sOutput,
                HasSubstr("Could not open the input file.UNKNOWN ERROR," + sFolder + " | "));
}

} // namespace
} // namespace soundalign
