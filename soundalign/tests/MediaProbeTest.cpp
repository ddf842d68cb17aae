// The media probe on generated files: every field, where the timecode comes from, and the
// failures with their statuses and log lines (a FIFO refused unopened); plus the duration and
// frame-rate rules.
#include "LogFixture.h"
#include "MediaProbeRules.h"
#include "ProbeInputs.h"
#include "WatchedFifo.h"
#include "soundalign/CMediaProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <cstdint>
#include <limits>
#include <string>

namespace soundalign {
namespace {

using test::Arguments;
using test::AudioInput;
using test::VideoInput;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Each test writes its inputs with Make or MakeNut into the fixture's folder, probes them with the
// one m_tProbe, and reads what was logged through the LogFixture base.
class MediaProbeTest : public test::LogFixture {
protected:
    // Writes a generated file into the test's folder and returns its path.
    std::string Make(const std::string& a_sName, const Arguments& a_tArguments) const {
        const std::string sPath = Path(a_sName);
        // MakeMedia fails through ASSERT, which only returns from MakeMedia itself, so the path is
        // still returned and the test goes on to a probe failure with the ffmpeg failure already
        // recorded.
        test::MakeMedia(sPath, a_tArguments);
        return sPath;
    }

    // A NUT file with sound; extra arguments go before the output name.
    std::string MakeNut(const std::string& a_sName, const Arguments& a_tExtra,
                        const std::string& a_sRate = "25") const {
        // Arguments go in this order: video source, audio source, codec choices, then a_tExtra.
        // MakeMedia appends the output name last, so metadata options in a_tExtra apply to the
        // output file.
        return Make(a_sName, test::Concat({VideoInput(a_sRate),
                                           AudioInput(),
                                           {"-c:v", "mpeg4", "-c:a", "pcm_s16le"},
                                           a_tExtra}));
    }

    // One probe object serves every call of a test, including every case of the looped tests, so
    // each call's result is checked after earlier calls on the same object.
    CMediaProbe m_tProbe;
};

TEST_F(MediaProbeTest, ReadsEveryFieldAndPrefersTheContainersTimecode) {
    // NUT keeps lower-case "timecode" tags on both the stream and the container.
    const std::string sPath =
        MakeNut("both.nut",
                {"-metadata", "timecode=01:00:00:00", "-metadata:s:v:0", "timecode=02:00:00:00"},
                "30000/1001");
    MediaInfo tInfo;
    // ASSERT stops the test here, so the field checks below never run on a failed probe.
    ASSERT_EQ(SOUNDALIGN_STATUS_SUCCESS, m_tProbe.GetMediaInfoInternal(sPath, tInfo));

    // NUT stores no stream duration: the container's 0.467133 s stands in.
    EXPECT_EQ(467u, tInfo.uiDurationInMillis);
    // The size is compared with what Qt reports for the same path. The next check is needed
    // because a missing file would give 0 on both sides.
    EXPECT_EQ(QFileInfo(QString::fromStdString(sPath)).size(), tInfo.i64FileSizeInBytes);
    EXPECT_GT(tInfo.i64FileSizeInBytes, 0);
    EXPECT_EQ(64, tInfo.iVideoWidth);
    EXPECT_EQ(48, tInfo.iVideoHeight);
    // The rate string 30000/1001 is about 29.97 fps. EXPECT_DOUBLE_EQ allows only a few units in
    // the last place, so the probe has to return that quotient itself.
    EXPECT_DOUBLE_EQ(30000.0 / 1001.0, tInfo.dFrameRateInFps);
    // Mono at 22050 Hz comes from AudioInput's defaults.
    EXPECT_EQ(1, tInfo.iAudioChannels);
    EXPECT_EQ(22050, tInfo.iAudioSamplingRateInHz);
    // The container tag was written as 01:00:00:00 and the video stream tag as 02:00:00:00, so
    // getting 01 shows that the container's value wins when both exist.
    EXPECT_EQ("01:00:00:00", tInfo.sTimeCode);
    EXPECT_EQ("nut", tInfo.sContainerName);
    EXPECT_EQ("mpeg4", tInfo.sVideoCodecName);
    EXPECT_EQ("pcm_s16le", tInfo.sAudioCodecName);
    // A successful probe writes no ERROR line to the log.
    EXPECT_THAT(LogText(), ::testing::Not(HasSubstr("| ERROR |")));
}

// One probe input per row: the file name (its extension picks the muxer), its ffmpeg arguments,
// and the expected container name, duration in milliseconds and timecode. The timecode is empty
// when none is taken.
struct TimecodeCase {
    const char* pName;
    Arguments tArguments;
    const char* pContainer;
    uint32_t uiDuration;
    const char* pTimecode;
};

TEST_F(MediaProbeTest, TakesTheTimecodeOnlyFromAnExactLowerCaseKey) {
    // Every row shares the 25 fps picture and a 48000 Hz tone, which the loop checks on every
    // file.
    const Arguments tSources = test::Concat({VideoInput(), AudioInput(48000)});
    const TimecodeCase tCases[] = {
        {"stream.nut",
         test::Concat(
             {tSources,
              {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-metadata:s:v:0", "timecode=02:00:00:00"}}),
         "nut", 490, "02:00:00:00"},
        // MOV carries its timecode on the video stream only (and its timecode track).
        {"track.mov",
         test::Concat({tSources, {"-c:v", "mpeg4", "-c:a", "aac", "-timecode", "01:02:03:04"}}),
         "mov,mp4,m4a,3gp,3g2,mj2", 520, "01:02:03:04"},
        // The Matroska muxer writes tag names in capitals: "TIMECODE" is not taken.
        {"capitals.mkv",
         test::Concat({tSources,
                       {"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-metadata:s:v:0",
                        "timecode=03:00:00:00", "-metadata", "timecode=04:00:00:00"}}),
         "matroska,webm", 520, ""},
    };
    for (const TimecodeCase& tCase : tCases) {
        // Any failure inside the loop is tagged with the case's file name.
        SCOPED_TRACE(tCase.pName);
        const std::string sPath = Make(tCase.pName, tCase.tArguments);
        MediaInfo tInfo;
        ASSERT_EQ(SOUNDALIGN_STATUS_SUCCESS, m_tProbe.GetMediaInfoInternal(sPath, tInfo));
        // pTimecode is a const char*, compared by value with the std::string field, so an empty
        // literal means no timecode was taken.
        EXPECT_EQ(tCase.pTimecode, tInfo.sTimeCode);
        EXPECT_EQ(tCase.pContainer, tInfo.sContainerName);
        EXPECT_EQ(tCase.uiDuration, tInfo.uiDurationInMillis);
        EXPECT_DOUBLE_EQ(25.0, tInfo.dFrameRateInFps);
        EXPECT_EQ(48000, tInfo.iAudioSamplingRateInHz);
    }
}

// The expected outcome of probing one bad path: the status returned and the message field of the
// single ERROR line it must log.
struct FailureCase {
    const char* pName;
    std::string sPath;
    SOUNDALIGN_STATUS_E eStatus;
    std::string sLogMessage; // the message part of the ERROR line
};

TEST_F(MediaProbeTest, ReportsEachFailureWithItsStatusAndOneErrorLine) {
    // An audio-only WAV gives NO_STREAM for the missing video, and the picture-only NUT below
    // gives NO_STREAM for the missing audio.
    const std::string sAudioOnly =
        Make("audio-only.wav", test::Concat({AudioInput(), {"-c:a", "pcm_s16le"}}));
    const std::string sSilent = Make("silent.nut", test::Concat({VideoInput(), {"-c:v", "mpeg4"}}));
    const std::string sText = Path("notes.mov");
    {
        // The inner scope closes the file, so its bytes are on disk before any probe reads it. The
        // .mov extension does not make it media, and the open fails with ffmpeg's invalid-data
        // error.
        QFile tFile(QString::fromStdString(sText));
        ASSERT_TRUE(tFile.open(QIODevice::WriteOnly));
        tFile.write("these are not moving pictures\n");
    }
    // A directory with a media extension; the open reports "Is a directory".
    const std::string sFolder = Path("a folder.mov");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sFolder)));
    // This path is never created, so it yields FILE_NOT_FOUND with its own message instead of an
    // open failure.
    const std::string sMissing = Path("missing.mov");
    // Opening a FIFO for reading waits for a writer: it is refused before it is opened.
    const test::WatchedFifo tFifo(Path("pipe.mov"));
    // The FIFO must exist, or its case would fall into the missing-file branch instead.
    ASSERT_TRUE(tFifo.IsMade());

    const FailureCase tCases[] = {
        {"audio only", sAudioOnly, SOUNDALIGN_STATUS_NO_STREAM,
         "Could not find any video stream in the file.Stream not found," + sAudioOnly},
        {"video without sound", sSilent, SOUNDALIGN_STATUS_NO_STREAM,
         "Could not find any audio stream in the file.Stream not found," + sSilent},
        {"not media", sText, SOUNDALIGN_STATUS_OPEN_FAILED,
         "Could not open the input file.Invalid data found when processing input," + sText},
        {"a folder", sFolder, SOUNDALIGN_STATUS_OPEN_FAILED,
         "Could not open the input file.Is a directory," + sFolder},
        {"missing", sMissing, SOUNDALIGN_STATUS_FILE_NOT_FOUND, "File does not exist:" + sMissing},
        {"a FIFO", tFifo.Path(), SOUNDALIGN_STATUS_OPEN_FAILED,
         "Could not open the input file.Invalid argument," + tFifo.Path()},
    };
    for (const FailureCase& tCase : tCases) {
        SCOPED_TRACE(tCase.pName);
        // The log only grows, so the text past the earlier length is exactly what this one call
        // appended.
        const std::string sLogBefore = LogText();
        MediaInfo tInfo;
        EXPECT_EQ(tCase.eStatus, m_tProbe.GetMediaInfoInternal(tCase.sPath, tInfo));
        const std::string sNewLines = LogText().substr(sLogBefore.size());
        // MatchesRegex must match the whole appended text, and no part of the pattern can cross a
        // newline. So exactly one line was written: an ERROR line whose last field names
        // GetMediaInfoInternal.
        EXPECT_THAT(
            sNewLines,
            MatchesRegex("[^|\n]+ \\| ERROR \\| [^\n]* \\| [^\n]*GetMediaInfoInternal[^\n]*\n"));
        // The message field sits between the level and signature fields, hence the separators on
        // both sides.
        EXPECT_THAT(sNewLines, HasSubstr(" | ERROR | " + tCase.sLogMessage + " | "));
        // Nothing is filled before the failing step.
        EXPECT_EQ(0u, tInfo.uiDurationInMillis);
        EXPECT_EQ(0, tInfo.i64FileSizeInBytes);
        EXPECT_TRUE(tInfo.sContainerName.empty());
    }
    // Checked once after every case has run, since only its own case touches the FIFO.
    EXPECT_FALSE(tFifo.WasOpenedForReading());
}

TEST_F(MediaProbeTest, OpensAPathWithAColonAsTheLocalFileItNames) {
    // ffmpeg would read "clip" before the colon as a protocol name. MakeMedia's file: prefix
    // avoids that when writing, and the probe must find the file without such a prefix.
    const std::string sPath = MakeNut("clip:one.nut", {});
    const QString sPrevious = QDir::currentPath();
    // Moving into the file's folder lets the probe get the bare relative name, which is the form
    // in which a colon could be read as a protocol.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(QString::fromStdString(sPath)).path()));
    MediaInfo tInfo;
    const SOUNDALIGN_STATUS_E eStatus = m_tProbe.GetMediaInfoInternal("clip:one.nut", tInfo);
    // The previous directory is restored before any check runs, so a failing expectation does not
    // leave the process in the test folder.
    QDir::setCurrent(sPrevious);
    // On failure the log is printed to show the probe's error.
    EXPECT_EQ(SOUNDALIGN_STATUS_SUCCESS, eStatus) << LogText();
    EXPECT_EQ("nut", tInfo.sContainerName);
}

TEST(MediaProbeRules, DurationComesFromTheStreamElseTheContainerElseZero) {
    const AVRational tMillis{1, 1000};
    // A zero denominator makes the stream's time base unusable.
    const AVRational tNoBase{1, 0};
    constexpr uint32_t kLargest = std::numeric_limits<uint32_t>::max();
    struct Case {
        int64_t i64Stream;
        AVRational tBase;
        int64_t i64Container;
        uint32_t uiExpected;
    };
    // Container values are in AV_TIME_BASE microseconds. 1500 at 1/1000 gives 1500 ms and the
    // container's 9 s is ignored; 12345 ticks of 1/12800 s are 964.45 ms, truncated to 964; with
    // no stream value, 467133 µs gives 467. A zero-denominator base falls back to 2000000 µs,
    // which is 2000 ms. INT64_MAX seconds clamps to the uint32 maximum, and -40 gives 0.
    const Case tCases[] = {
        {1500, tMillis, 9000000, 1500},
        {12345, AVRational{1, 12800}, AV_NOPTS_VALUE, 964}, // 964.45 truncated
        {AV_NOPTS_VALUE, tMillis, 467133, 467},
        {AV_NOPTS_VALUE, tMillis, AV_NOPTS_VALUE, 0},
        {1500, tNoBase, 2000000, 2000},
        {std::numeric_limits<int64_t>::max(), AVRational{1, 1}, AV_NOPTS_VALUE, kLargest},
        {-40, tMillis, AV_NOPTS_VALUE, 0},
    };
    for (const Case& tCase : tCases) {
        SCOPED_TRACE(tCase.i64Stream);
        EXPECT_EQ(tCase.uiExpected,
                  probe_rules::DurationInMillis(tCase.i64Stream, tCase.tBase, tCase.i64Container));
    }
}

TEST(MediaProbeRules, FrameRateIsAlwaysFinite) {
    struct Case {
        AVRational tAverage;
        AVRational tRealBase;
        double dExpected;
    };
    // In these rows the average rate is used when its numerator and denominator are both nonzero,
    // else the real base rate under the same test, else 0. So {30, 0} with {0, 0} gives 0 instead
    // of infinity.
    const Case tCases[] = {
        {{30000, 1001}, {60, 1}, 30000.0 / 1001.0},
        {{0, 0}, {25, 1}, 25.0},
        {{0, 1}, {24, 1}, 24.0},
        {{30, 0}, {0, 0}, 0.0},
        {{0, 0}, {0, 0}, 0.0},
    };
    for (const Case& tCase : tCases) {
        SCOPED_TRACE(tCase.tAverage.num);
        EXPECT_DOUBLE_EQ(tCase.dExpected,
                         probe_rules::FramesPerSecond(tCase.tAverage, tCase.tRealBase));
    }
}

} // namespace
} // namespace soundalign
