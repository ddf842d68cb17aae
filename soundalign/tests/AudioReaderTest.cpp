// The audio reader on media made at test time: exact samples without conversion (also beside a
// video stream), resampling, the time window, format changes within a stream, the failure texts
// (a FIFO refused unopened) and local paths that read like URLs.
#include "TestMedia.h"
#include "WatchedFifo.h"
#include "soundalign/FFmpegAudioReader.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>

namespace chromaprint {
namespace {

using ::testing::StartsWith;

// Interleaved samples whose values tell their own frame index (index / 2 fits in 16 bits).
std::vector<int16_t> IndexRamp(size_t uiFrames, int iChannels) {
    std::vector<int16_t> tSamples;
    for (size_t uiFrame = 0; uiFrame < uiFrames; ++uiFrame) {
        tSamples.insert(tSamples.end(), static_cast<size_t>(iChannels),
                        static_cast<int16_t>(uiFrame / 2));
    }
    return tSamples;
}

class AudioReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_tDir.isValid()); }

    std::string Path(const std::string& sName) const {
        return m_tDir.filePath(QString::fromStdString(sName)).toStdString();
    }

    // Reads until the reader reports the end; fails the test on a read failure.
    std::vector<int16_t> ReadAll() {
        std::vector<int16_t> tSamples;
        while (!m_tReader.IsFinished()) {
            const int16_t* pData = nullptr;
            size_t uiFrames = 0;
            if (!m_tReader.Read(&pData, &uiFrames)) {
                ADD_FAILURE() << m_tReader.GetError();
                break;
            }
            tSamples.insert(tSamples.end(), pData,
                            pData + uiFrames * static_cast<size_t>(m_tReader.GetOutputChannels()));
        }
        return tSamples;
    }

    // An 8-second AAC transport stream: 4 s of 5.1 surround, then 4 s of stereo. Empty when it
    // could not be made.
    std::string SurroundThenStereo() const {
        const std::string sSource = Path("source.wav");
        soundalign::test::WriteMelodyWav(sSource, 8, 8.0);
        const std::string sSurround = Path("surround.ts");
        const std::string sStereo = Path("stereo.ts");
        if (!soundalign::test::RunFfmpeg(
                {"-t", "4", "-i", sSource, "-c:a", "aac", "-ac", "6", sSurround}) ||
            !soundalign::test::RunFfmpeg({"-ss", "4", "-i", sSource, "-c:a", "aac", "-ac", "2",
                                          "-output_ts_offset", "4", sStereo})) {
            return std::string();
        }
        const std::string sJoined = Path("joined.ts");
        std::ofstream tJoined(sJoined, std::ios::binary);
        tJoined << std::ifstream(sSurround, std::ios::binary).rdbuf()
                << std::ifstream(sStereo, std::ios::binary).rdbuf();
        return sJoined;
    }

    QTemporaryDir m_tDir;
    FFmpegAudioReader m_tReader;
};

TEST_F(AudioReaderTest, HandsOutAudioInTheOutputFormatUnchangedAlsoAfterAConvertedFile) {
    const std::string sExact = Path("exact.wav");
    const std::vector<int16_t> tRamp = IndexRamp(3 * 11025, 1);
    soundalign::test::WriteWav(sExact, tRamp, 11025, 1);
    const std::string sConverted = Path("converted.wav");
    soundalign::test::WriteMelodyWav(sConverted, 5, 2.0, 44100, 2);
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    ASSERT_TRUE(m_tReader.Open(sExact)) << m_tReader.GetError();
    EXPECT_EQ(ReadAll(), tRamp);
    ASSERT_TRUE(m_tReader.Open(sConverted)) << m_tReader.GetError();
    EXPECT_NEAR(static_cast<double>(ReadAll().size()), 2.0 * 11025, 11025 * 0.01);
    ASSERT_TRUE(m_tReader.Open(sExact)) << m_tReader.GetError();
    EXPECT_EQ(ReadAll(), tRamp);
    EXPECT_FALSE(m_tReader.Read(nullptr, nullptr)); // finished
}

TEST_F(AudioReaderTest, OutputFormatZeroTakesTheStreamsOwn) {
    const std::string sStereo = Path("stereo.wav");
    const std::vector<int16_t> tRamp = IndexRamp(22050, 2);
    soundalign::test::WriteWav(sStereo, tRamp, 22050, 2);

    ASSERT_TRUE(m_tReader.Open(sStereo)) << m_tReader.GetError();
    EXPECT_EQ(m_tReader.GetOutputSampleRate(), 22050);
    EXPECT_EQ(m_tReader.GetOutputChannels(), 2);
    EXPECT_EQ(ReadAll(), tRamp);
}

TEST_F(AudioReaderTest, AudioBesideAVideoStreamComesOutExactlyAsAlone) {
    const std::string sWav = Path("ramp.wav");
    const std::vector<int16_t> tRamp = IndexRamp(3 * 11025, 1);
    soundalign::test::WriteWav(sWav, tRamp, 11025, 1);
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    for (const std::string sContainer : {"mkv", "mov"}) {
        // The video stream comes first, so the audio is not stream 0.
        const std::string sClip = Path("clip." + sContainer);
        ASSERT_TRUE(soundalign::test::RunFfmpeg(
            {"-f", "lavfi", "-i", "testsrc=duration=3:size=64x48:rate=10", "-i", sWav, "-map",
             "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "pcm_s16le", sClip}));

        ASSERT_TRUE(m_tReader.Open(sClip)) << m_tReader.GetError();
        EXPECT_EQ(ReadAll(), tRamp) << sContainer;
    }
}

TEST_F(AudioReaderTest, ResamplesToTheOutputRate) {
    struct Case {
        int iInputRate;
        int iInputChannels;
    };
    // 1000 Hz is the lowest rate accepted.
    for (const Case& rCase : {Case{1000, 1}, Case{4000, 1}, Case{48000, 2}, Case{8000, 6}}) {
        const std::string sInput = Path("input" + std::to_string(rCase.iInputRate) + ".wav");
        soundalign::test::WriteMelodyWav(sInput, 3, 4.0, rCase.iInputRate, rCase.iInputChannels);
        m_tReader.SetOutputSampleRate(11025);
        m_tReader.SetOutputChannels(1);

        ASSERT_TRUE(m_tReader.Open(sInput)) << m_tReader.GetError();
        EXPECT_NEAR(static_cast<double>(ReadAll().size()), 4.0 * 11025, 11025 * 0.01)
            << rCase.iInputRate;
    }
}

TEST_F(AudioReaderTest, WindowIsMeasuredFromTheFirstPacket) {
    const std::string sRamp = Path("ramp.wav");
    soundalign::test::WriteWav(sRamp, IndexRamp(5 * 11025, 1), 11025, 1);
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    ASSERT_TRUE(m_tReader.Open(sRamp, 2000, 1000)) << m_tReader.GetError();
    const std::vector<int16_t> tSamples = ReadAll();

    // The first packet sets the time origin and is handed out untested; then whole packets
    // from 2000 ms up to just under 3000 ms after it follow.
    ASSERT_FALSE(tSamples.empty());
    EXPECT_EQ(tSamples.front(), 0);
    size_t uiWindowAt = 1;
    while (uiWindowAt < tSamples.size() && tSamples[uiWindowAt] - tSamples[uiWindowAt - 1] <= 1) {
        ++uiWindowAt;
    }
    ASSERT_LT(uiWindowAt, tSamples.size());
    const size_t uiFirstFrame = static_cast<size_t>(tSamples[uiWindowAt]) * 2;
    const size_t uiEndFrame = uiFirstFrame + tSamples.size() - uiWindowAt;
    constexpr size_t kPacketFrames = 4096;
    EXPECT_GE(uiFirstFrame, 22050u);
    EXPECT_LT(uiFirstFrame, 22050u + kPacketFrames);
    EXPECT_GE(uiEndFrame, 33075u);
    EXPECT_LT(uiEndFrame, 33075u + kPacketFrames);
}

TEST_F(AudioReaderTest, SkipsPacketsWithNegativeTimeStamps) {
    const std::string sSource = Path("source.wav");
    soundalign::test::WriteMelodyWav(sSource, 12, 3.0);
    const std::string sShifted = Path("shifted.mkv");
    // The first second of the stream lies before time 0.
    ASSERT_TRUE(
        soundalign::test::RunFfmpeg({"-i", sSource, "-c:a", "pcm_s16le", "-output_ts_offset", "-1",
                                     "-avoid_negative_ts", "disabled", sShifted}));
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    ASSERT_TRUE(m_tReader.Open(sShifted)) << m_tReader.GetError();
    EXPECT_NEAR(static_cast<double>(ReadAll().size()), 2.0 * 11025, 11025 * 0.05);
}

// A WAV file is read in large packets; the converted samples are those of the same PCM stream
// read in the small packets of another container.
TEST_F(AudioReaderTest, PacketSizeNeverChangesTheConvertedSamples) {
    const std::string sWav = Path("large-packets.wav");
    soundalign::test::WriteMelodyWav(sWav, 13, 5.0);
    const std::string sMatroska = Path("small-packets.mkv");
    ASSERT_TRUE(soundalign::test::RunFfmpeg({"-i", sWav, "-c:a", "copy", sMatroska}));
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    ASSERT_TRUE(m_tReader.Open(sWav)) << m_tReader.GetError();
    const std::vector<int16_t> tFromWav = ReadAll();
    ASSERT_TRUE(m_tReader.Open(sMatroska)) << m_tReader.GetError();
    const std::vector<int16_t> tFromMatroska = ReadAll();

    EXPECT_NEAR(static_cast<double>(tFromWav.size()), 5.0 * 11025, 11025 * 0.01);
    EXPECT_TRUE(tFromWav == tFromMatroska);
}

TEST_F(AudioReaderTest, FollowsAChannelCountChangeWithinTheStream) {
    const std::string sJoined = SurroundThenStereo();
    ASSERT_FALSE(sJoined.empty());
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    ASSERT_TRUE(m_tReader.Open(sJoined)) << m_tReader.GetError();
    EXPECT_NEAR(static_cast<double>(ReadAll().size()), 8.0 * 11025, 11025 * 0.1);
}

// A reader that may use a second processor converts a costly codec's audio on its own thread
// while the decoding thread decodes on; one that may not (SetConvertBesideDecoding(false)) converts
// on the decoding thread. Both must hand out the very same samples: through a format change, up to
// the resampler's last samples after the end, within a window, and for frames that need no
// conversion at all.
TEST_F(AudioReaderTest, ConvertingBesideTheDecoderGivesTheSamplesOfConvertingAfterIt) {
    const std::string sSource = Path("melody.wav");
    soundalign::test::WriteMelodyWav(sSource, 24, 12.0);
    const std::string sAac = Path("melody.m4a");
    const std::string sMp3 = Path("melody.mp3");
    const std::string sFlac = Path("melody.flac");
    ASSERT_TRUE(soundalign::test::RunFfmpeg({"-i", sSource, "-c:a", "aac", sAac}));
    ASSERT_TRUE(soundalign::test::RunFfmpeg({"-i", sSource, "-c:a", "libmp3lame", sMp3}));
    ASSERT_TRUE(soundalign::test::RunFfmpeg(
        {"-i", sSource, "-ar", "11025", "-ac", "1", "-sample_fmt", "s16", sFlac}));
    const std::string sJoined = SurroundThenStereo();
    ASSERT_FALSE(sJoined.empty());
    struct Case {
        std::string sPath;
        uint32_t uiStartMs;
        uint32_t uiLengthMs;
    };
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);
    for (const Case& rCase : {Case{sAac, 0, 0}, Case{sAac, 2000, 5000}, Case{sMp3, 0, 0},
                              Case{sFlac, 0, 0}, Case{sJoined, 0, 0}}) {
        m_tReader.SetConvertBesideDecoding(false);
        ASSERT_TRUE(m_tReader.Open(rCase.sPath, rCase.uiStartMs, rCase.uiLengthMs))
            << m_tReader.GetError();
        const std::vector<int16_t> tAfterDecoding = ReadAll();
        m_tReader.SetConvertBesideDecoding(true);
        ASSERT_TRUE(m_tReader.Open(rCase.sPath, rCase.uiStartMs, rCase.uiLengthMs))
            << m_tReader.GetError();
        const std::vector<int16_t> tBesideDecoding = ReadAll();

        EXPECT_GT(tAfterDecoding.size(), 4u * 11025) << rCase.sPath;
        EXPECT_TRUE(tBesideDecoding == tAfterDecoding) << rCase.sPath;
    }
}

TEST_F(AudioReaderTest, FailuresToOpenExplainThemselves) {
    const std::string sText = Path("text.wav");
    std::ofstream(sText) << "no audio in here";
    const std::string sSilentVideo = Path("video.mkv");
    ASSERT_TRUE(soundalign::test::RunFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=5", sSilentVideo}));
    // Only local files may be opened: other protocols, even one that needs no network, are
    // refused.
    const std::string sWav = Path("tiny.wav");
    soundalign::test::WriteMelodyWav(sWav, 1, 0.5);
    std::ifstream tWavStream(sWav, std::ios::binary);
    const std::string sWavBytes((std::istreambuf_iterator<char>(tWavStream)), {});
    const std::string sDataUrl =
        "data:audio/wav;base64," + QByteArray::fromStdString(sWavBytes).toBase64().toStdString();

    const soundalign::test::WatchedFifo tFifo(Path("pipe.wav"));
    ASSERT_TRUE(tFifo.IsMade());
    // A header claiming 822 MHz: converting it would build a resampler filter of gigabytes.
    const std::string sAbsurdRate = Path("absurd-rate.wav");
    soundalign::test::WriteWav(sAbsurdRate, IndexRamp(2400, 1), 822091584, 1);
    // One claiming 999 Hz: each of its samples would become eleven, and a packet megabytes.
    const std::string sTinyRate = Path("tiny-rate.wav");
    soundalign::test::WriteWav(sTinyRate, IndexRamp(2400, 1), 999, 1);
    m_tReader.SetOutputSampleRate(11025);
    m_tReader.SetOutputChannels(1);

    struct Case {
        std::string sPath;
        std::string sError;
    };
    for (const Case& rCase :
         {Case{Path("missing.wav"), "Could not open the input file (No such file or directory)"},
          Case{tFifo.Path(), "Could not open the input file (Invalid argument)"},
          Case{sText, "Could not open the input file (Invalid data found when processing input)"},
          Case{sSilentVideo, "Could not find any audio stream in the file ("},
          Case{sDataUrl, "Could not open the input file ("},
          Case{sAbsurdRate, "Could not create an audio converter instance"},
          Case{sTinyRate, "Could not create an audio converter instance"}}) {
        EXPECT_FALSE(m_tReader.Open(rCase.sPath)) << rCase.sPath.substr(0, 80);
        EXPECT_THAT(m_tReader.GetError(), StartsWith(rCase.sError));
        EXPECT_FALSE(m_tReader.Read(nullptr, nullptr));
    }
    EXPECT_FALSE(tFifo.WasOpenedForReading());
}

TEST_F(AudioReaderTest, OpensARelativePathWithAColonAsTheLocalFileItNames) {
    soundalign::test::WriteMelodyWav(Path("clip:one.wav"), 1, 0.5);
    const QString sPrevious = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_tDir.path()));
    const bool bOpened = m_tReader.Open("clip:one.wav");
    QDir::setCurrent(sPrevious);
    ASSERT_TRUE(bOpened) << m_tReader.GetError();
    EXPECT_FALSE(ReadAll().empty());
}

// Overwrites the payload of the given frames of an ADTS (raw AAC) file, keeping their headers,
// so that exactly those frames fail to decode.
void CorruptAdtsFrames(const std::string& sPath, const std::vector<size_t>& tFrames) {
    std::ifstream tInput(sPath, std::ios::binary);
    std::string sBytes((std::istreambuf_iterator<char>(tInput)), {});
    constexpr size_t kHeaderBytes = 7;
    size_t uiFrame = 0;
    for (size_t uiAt = 0; uiAt + kHeaderBytes <= sBytes.size(); ++uiFrame) {
        const auto uiByte = [&](size_t uiOffset) {
            return static_cast<size_t>(static_cast<unsigned char>(sBytes[uiAt + uiOffset]));
        };
        const size_t uiLength = ((uiByte(3) & 3u) << 11) | (uiByte(4) << 3) | (uiByte(5) >> 5);
        ASSERT_GT(uiLength, kHeaderBytes);
        if (std::find(tFrames.begin(), tFrames.end(), uiFrame) != tFrames.end()) {
            std::fill_n(sBytes.begin() + static_cast<long>(uiAt + kHeaderBytes),
                        uiLength - kHeaderBytes, '\xFF');
        }
        uiAt += uiLength;
    }
    std::ofstream(sPath, std::ios::binary) << sBytes;
}

std::vector<size_t> FrameRange(size_t uiFirst, size_t uiCount) {
    std::vector<size_t> tFrames(uiCount);
    std::iota(tFrames.begin(), tFrames.end(), uiFirst);
    return tFrames;
}

// Before any audio, only a failure of the very first packet is forgiven; after audio, packets
// that fail are skipped and counted, until a long run of them ends the audio where it stands.
TEST_F(AudioReaderTest, SkipsPacketsThatFailAfterAudioUntilTooManyFailInARow) {
    const std::string sSource = Path("source.wav");
    soundalign::test::WriteMelodyWav(sSource, 11, 6.0);
    constexpr double kFrameSeconds = 1024.0 / 44100;
    constexpr size_t kMost = FFmpegAudioReader::kMostFailuresInARow;
    struct Case {
        std::vector<size_t> tCorruptFrames;
        bool bReadsToTheEnd;
        uint64_t uiSkipped;
        bool bEndedReading;
        double dSeconds;
    };
    for (const Case& rCase : {
             Case{{0}, true, 0, false, 6.0},
             Case{{0, 1}, false, 0, false, 0.0},
             Case{{5}, true, 1, false, 6.0 - kFrameSeconds},
             Case{{5, 9, 10}, true, 3, false, 6.0 - 3 * kFrameSeconds},
             Case{FrameRange(5, kMost - 1), true, kMost - 1, false,
                  6.0 - (kMost - 1) * kFrameSeconds},
             Case{FrameRange(5, kMost), true, kMost, true, 5 * kFrameSeconds},
         }) {
        const std::string sAac = Path("clip.aac");
        ASSERT_TRUE(
            soundalign::test::RunFfmpeg({"-i", sSource, "-c:a", "aac", "-f", "adts", sAac}));
        CorruptAdtsFrames(sAac, rCase.tCorruptFrames);
        m_tReader.SetOutputSampleRate(11025);
        m_tReader.SetOutputChannels(1);
        ASSERT_TRUE(m_tReader.Open(sAac)) << m_tReader.GetError();

        bool bFailed = false;
        size_t uiFrames = 0;
        while (!m_tReader.IsFinished() && !bFailed) {
            const int16_t* pData = nullptr;
            size_t uiRead = 0;
            bFailed = !m_tReader.Read(&pData, &uiRead);
            uiFrames += bFailed ? 0 : uiRead;
        }

        const size_t uiCorrupt = rCase.tCorruptFrames.size();
        EXPECT_EQ(bFailed, !rCase.bReadsToTheEnd) << uiCorrupt;
        const FFmpegAudioReader::DecodeSkips tSkips = m_tReader.GetDecodeSkips();
        EXPECT_EQ(tSkips.uiPackets, rCase.uiSkipped) << uiCorrupt;
        EXPECT_EQ(tSkips.bEndedReading, rCase.bEndedReading) << uiCorrupt;
        if (rCase.bReadsToTheEnd) {
            EXPECT_NEAR(static_cast<double>(uiFrames), rCase.dSeconds * 11025, 11025 * 0.05)
                << uiCorrupt;
        } else {
            EXPECT_THAT(m_tReader.GetError(), StartsWith("Error decoding audio frame"));
        }
        if (rCase.uiSkipped > 0) {
            EXPECT_THAT(tSkips.sFirstError, StartsWith("Error decoding audio frame"));
        }
    }
}

} // namespace
} // namespace chromaprint
