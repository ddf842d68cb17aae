// The engine sources built for the single library: packets before time 0 are kept, and log lines
// go to standard output as "message | signature".
#include "TestMedia.h"
#include "soundalign/CFingerprintCalculator.h"

#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace soundalign {
namespace {

// Shifts a 3 s WAV by -1 s into Matroska with the negative timestamps kept, then counts the
// samples read at 11025 Hz mono.
TEST(SingleLibraryFormTest, KeepsPacketsWithNegativeTimeStamps) {
    QTemporaryDir tDir;
    const std::string sSource = tDir.filePath("source.wav").toStdString();
    test::WriteMelodyWav(sSource, 12, 3.0);
    const std::string sShifted = tDir.filePath("shifted.mkv").toStdString();
    ASSERT_TRUE(test::RunFfmpeg({"-i", sSource, "-c:a", "pcm_s16le", "-output_ts_offset", "-1",
                                 "-avoid_negative_ts", "disabled", sShifted}));
    chromaprint::FFmpegAudioReader tReader;
    tReader.SetOutputSampleRate(11025);
    tReader.SetOutputChannels(1);

    ASSERT_TRUE(tReader.Open(sShifted)) << tReader.GetError();
    size_t uiFrames = 0;
    while (!tReader.IsFinished()) {
        const int16_t* pData = nullptr;
        size_t uiRead = 0;
        ASSERT_TRUE(tReader.Read(&pData, &uiRead)) << tReader.GetError();
        uiFrames += uiRead;
    }
    // 3 s is 33075 samples, with a tolerance of about 551. Dropping the second before time 0 would
    // lose 11025 samples and fail the check.
    EXPECT_NEAR(static_cast<double>(uiFrames), 3.0 * 11025, 11025 * 0.05);
}

TEST(SingleLibraryFormTest, CalculatorLogsToStandardOutput) {
    ::testing::internal::CaptureStdout();
    CFingerprintCalculatorUniquePtr pCalculator;
    ASSERT_EQ(CFingerprintCalculator::GetInstance(pCalculator), SOUNDALIGN_STATUS_SUCCESS);
    FingerprintHandle pItems;
    // A path that does not exist gives FILE_NOT_FOUND.
    EXPECT_EQ(pCalculator->CalculateFingerprints(pItems, "/nonexistent/clip.wav", 0, 0),
              SOUNDALIGN_STATUS_FILE_NOT_FOUND);

    // The expected text is the message, a " | " separator, then the start of the function's full
    // signature.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                ::testing::HasSubstr("File does not exist. /nonexistent/clip.wav | "
                                     "soundalign::SOUNDALIGN_STATUS_E soundalign::"
                                     "CFingerprintCalculator::CalculateFingerprints("));
}

} // namespace
} // namespace soundalign
