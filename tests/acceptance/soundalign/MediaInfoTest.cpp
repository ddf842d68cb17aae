// Media-information requests through the script host: the record of a clip with a timecode, and
// the replies for files that cannot be probed, requests never made and results already taken.
#include "HostRun.h"

#include <filesystem>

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

} // namespace
} // namespace soundalign_acceptance
