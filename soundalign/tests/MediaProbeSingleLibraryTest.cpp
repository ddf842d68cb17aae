// In the single-library form the probe's error lines go to standard output and carry
// "UNKNOWN ERROR" in place of FFmpeg's text.
#include "ProbeMedia.h"
#include "soundalign/CMediaProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace soundalign {
namespace {

using ::testing::HasSubstr;
using testing::ProbeMedia;

TEST(MediaProbeSingleLibrary, ErrorLinesCarryNoFfmpegText) {
    ProbeMedia tMedia;
    const std::string sAudioOnly =
        tMedia.Make("audio-only.wav", ProbeMedia::AudioInput() + QStringList{"-c:a", "pcm_s16le"});
    const std::string sFolder = tMedia.Folder();
    MediaInfo tInfo;

    ::testing::internal::CaptureStdout();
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
