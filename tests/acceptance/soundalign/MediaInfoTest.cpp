// Media-information requests through the script host: the record of a clip with a timecode, the
// replies for files that cannot be probed, requests never made and results already taken, and
// paths that are not plain media files: a FIFO, a name holding a colon, a URL.
#include "HostRun.h"
#include "WatchedFifo.h"

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace soundalign_acceptance {
namespace {

class MediaInfoTest : public HostTest {};

TEST_F(MediaInfoTest, MovWithTimecodeReportsEveryField) {
    const std::string clip = MediaPath("native.mov");
    const HostRun run = RunHost({"--log", PrivatePath("media.log"), "media", clip});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    EXPECT_TRUE(replies[0].value("isResultAvailable").toBool());
    EXPECT_EQ(replies[0].value("status").toString(), "resultValid");

    const QJsonObject info = replies[0].value("getMediaInfoResult").toObject();
    EXPECT_EQ(info.value("timeCode").toString(), "01:00:00:00");
    EXPECT_EQ(info.value("containerName").toString(), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(info.value("videoCodecName").toString(), "mpeg4");
    EXPECT_EQ(info.value("audioCodecName").toString(), "aac");
    EXPECT_EQ(info.value("videoWidth").toInt(), 160);
    EXPECT_EQ(info.value("videoHeight").toInt(), 120);
    EXPECT_DOUBLE_EQ(info.value("frameRateInFps").toDouble(), 25.0);
    EXPECT_EQ(info.value("audioChannels").toInt(), 1);
    EXPECT_EQ(info.value("audioSamplingRateInHz").toInt(), 44100);
    EXPECT_NEAR(info.value("durationInMillis").toDouble(), 40000, 100);
    EXPECT_EQ(info.value("fileSizeInBytes").toVariant().toLongLong(),
              static_cast<long long>(std::filesystem::file_size(clip)));
}

TEST_F(MediaInfoTest, FilesThatCannotBeProbedAnswerResultInvalidOnce) {
    const std::string log = PrivatePath("media.log");
    const std::string clip = MediaPath("native.mov");
    const HostRun run = RunScript({
        "init " + log,
        "call PollForGetMediaInfoResult " + clip,
        "media " + PrivatePath("missing.mov"),
        "media " + MediaPath("sound_only.m4a"),
        "media " + MediaPath("picture_only.mov"),
        "media " + PrivatePath(""), // a folder
        "media " + clip,
        "call PollForGetMediaInfoResult " + clip,
    });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 7u) << run.out;

    const QJsonObject requestInvalid{{"isResultAvailable", false}, {"status", "requestInvalid"}};
    const QJsonObject resultInvalid{{"isResultAvailable", true}, {"status", "resultInvalid"}};
    EXPECT_EQ(replies[0], requestInvalid);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(replies[i], resultInvalid) << i;
    }
    EXPECT_EQ(replies[5].value("status").toString(), "resultValid");
    EXPECT_EQ(replies[6], requestInvalid);

    const std::string logText = ReadFile(log);
    EXPECT_NE(logText.find("File does not exist:" + PrivatePath("missing.mov")), std::string::npos);
    EXPECT_NE(logText.find("Could not find any video stream in the file."), std::string::npos);
    EXPECT_NE(logText.find("Could not find any audio stream in the file."), std::string::npos);
    EXPECT_NE(logText.find("Could not open the input file."), std::string::npos);
}

TEST_F(MediaInfoTest, FifoIsRefusedUnopenedAndTheEngineGoesOn) {
    const soundalign::test::WatchedFifo fifo(PrivatePath("pipe.mov"));
    ASSERT_TRUE(fifo.IsMade());
    const std::string log = PrivatePath("media.log");
    const HostRun run =
        RunScript({"init " + log, "media " + fifo.Path(), "media " + MediaPath("native.mov"),
                   "init " + PrivatePath("again.log")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both initialisations returned, and the request after the FIFO's was served.
    EXPECT_EQ(CountOf(run.out, "rc=0\n"), 2u) << run.out;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    EXPECT_EQ(replies[0], QJsonObject({{"isResultAvailable", true}, {"status", "resultInvalid"}}));
    EXPECT_EQ(replies[1].value("status").toString(), "resultValid");
    EXPECT_NE(ReadFile(log).find("Could not open the input file.Invalid argument," + fifo.Path()),
              std::string::npos);
    EXPECT_FALSE(fifo.WasOpenedForReading());
}

TEST_F(MediaInfoTest, RelativePathHoldingAColonNamesALocalFile) {
    CopyOfMedia("native.mov", "clip:native.mov");
    // The host runs in the test's private folder, where the copy is.
    const HostRun run = RunHost({"--log", PrivatePath("media.log"), "media", "clip:native.mov"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    EXPECT_EQ(replies[0].value("status").toString(), "resultValid");
    EXPECT_EQ(replies[0].value("getMediaInfoResult").toObject().value("timeCode").toString(),
              "01:00:00:00");
}

// The line of a log that names a text, empty when none does.
std::string LogLineNaming(const std::string& log, const std::string& text) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) {
            return line;
        }
    }
    return {};
}

TEST_F(MediaInfoTest, UrlOfAnotherProtocolIsNeverOpened) {
    // Given as the path, a data URL holding a whole clip (which FFmpeg itself would read) is
    // looked for as a file of that name.
    const std::string url =
        "data:application/octet-stream;base64," +
        QByteArray::fromStdString(ReadFile(MediaPath("tiny.nut"))).toBase64().toStdString();
    // Named inside a local playlist, a data URL holding a playlist of a local clip, which opens
    // whole once that protocol is allowed: the probe refuses it at the opening.
    const std::string inner =
        "#EXTM3U\n#EXT-X-TARGETDURATION:40\n#EXTINF:40,\nfile:" + MediaPath("native.mov") +
        "\n#EXT-X-ENDLIST\n";
    const std::string playlist = PrivatePath("variants.m3u8");
    {
        std::ofstream file(playlist);
        file << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\ndata:application/x-mpegurl;base64,"
             << QByteArray::fromStdString(inner).toBase64().toStdString() << "\n";
    }
    const std::string log = PrivatePath("media.log");
    const HostRun run = RunScript({"init " + log, "media " + url, "media " + playlist});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    for (const QJsonObject& reply : replies) {
        EXPECT_EQ(reply, QJsonObject({{"isResultAvailable", true}, {"status", "resultInvalid"}}));
    }
    const std::string logText = ReadFile(log);
    EXPECT_NE(logText.find("File does not exist:data:application/octet-stream;base64,"),
              std::string::npos);
    EXPECT_NE(LogLineNaming(logText, "," + playlist + " | ")
                  .find(" | ERROR | Could not open the input file."),
              std::string::npos)
        << logText;
}

} // namespace
} // namespace soundalign_acceptance
