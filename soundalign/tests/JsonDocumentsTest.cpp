// The JSON documents as golden texts, and the path-list reader on good and bad input.
#include "soundalign/CJsonDocuments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace soundalign {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(JsonDocuments, MediaInformationIsOneObjectWithSortedKeys) {
    MediaInfo tInfo;
    // 4000000000 is above the int32 limit of 2147483647.
    tInfo.uiDurationInMillis = 4000000000u; // above the int32 range: written as a 64-bit integer
    // Above 32 bits, so the size must be kept as 64-bit.
    tInfo.i64FileSizeInBytes = 5000000000;
    tInfo.iVideoWidth = 1920;
    tInfo.iVideoHeight = 1080;
    // The golden text shows 30000/1001 written with 16 significant digits.
    tInfo.dFrameRateInFps = 30000.0 / 1001.0;
    tInfo.iAudioChannels = 2;
    tInfo.iAudioSamplingRateInHz = 48000;
    tInfo.sTimeCode = "01:00:00:00";
    tInfo.sContainerName = "mov,mp4,m4a,3gp,3g2,mj2";
    tInfo.sVideoCodecName = "h264";
    tInfo.sAudioCodecName = "aac";
    // Keys are written in alphabetical order with a four-space indent and a final newline.
    EXPECT_EQ("{\n"
              "    \"audioChannels\": 2,\n"
              "    \"audioCodecName\": \"aac\",\n"
              "    \"audioSamplingRateInHz\": 48000,\n"
              "    \"containerName\": \"mov,mp4,m4a,3gp,3g2,mj2\",\n"
              "    \"durationInMillis\": 4000000000,\n"
              "    \"fileSizeInBytes\": 5000000000,\n"
              "    \"frameRateInFps\": 29.97002997002997,\n"
              "    \"timeCode\": \"01:00:00:00\",\n"
              "    \"videoCodecName\": \"h264\",\n"
              "    \"videoHeight\": 1080,\n"
              "    \"videoWidth\": 1920\n"
              "}\n",
              CJsonDocuments().GetJson(tInfo));
}

// Default MediaInfo: every key is still written, numbers as 0 (the frame rate too, with no decimal
// point) and strings as "".
TEST(JsonDocuments, EmptyMediaInformationKeepsEveryKey) {
    EXPECT_EQ("{\n"
              "    \"audioChannels\": 0,\n"
              "    \"audioCodecName\": \"\",\n"
              "    \"audioSamplingRateInHz\": 0,\n"
              "    \"containerName\": \"\",\n"
              "    \"durationInMillis\": 0,\n"
              "    \"fileSizeInBytes\": 0,\n"
              "    \"frameRateInFps\": 0,\n"
              "    \"timeCode\": \"\",\n"
              "    \"videoCodecName\": \"\",\n"
              "    \"videoHeight\": 0,\n"
              "    \"videoWidth\": 0\n"
              "}\n",
              CJsonDocuments().GetJson(MediaInfo()));
}

TEST(JsonDocuments, ResultsAreAnArrayInListOrder) {
    // Paths hold a space, quotes and the UTF-8 bytes for é; one offset is negative.
    const VideoSynchronizationResultList tResults = {
        {"/clips/native b.mov", "/clips/studio \"1\".wav", 12500},
        {"/clips/caf\xc3\xa9.mov", "/clips/studio 2.wav", -300},
    };
    // Quotes are escaped, the UTF-8 bytes are written as they are, and the array keeps the list
    // order.
    EXPECT_EQ("[\n"
              "    {\n"
              "        \"filePathNativeClip\": \"/clips/native b.mov\",\n"
              "        \"filePathStudioClip\": \"/clips/studio \\\"1\\\".wav\",\n"
              "        \"offsetInMillis\": 12500\n"
              "    },\n"
              "    {\n"
              "        \"filePathNativeClip\": \"/clips/caf\xc3\xa9.mov\",\n"
              "        \"filePathStudioClip\": \"/clips/studio 2.wav\",\n"
              "        \"offsetInMillis\": -300\n"
              "    }\n"
              "]\n",
              CJsonDocuments().GetJson(tResults));
    // An empty list still opens and closes the array on separate lines.
    EXPECT_EQ("[\n]\n", CJsonDocuments().GetJson(VideoSynchronizationResultList()));
}

TEST(JsonDocuments, AnalyticsHoldOneObjectPerPair) {
    _AnalyticsInfo tMatched;
    tMatched.sFilePathStudioClip = "/s1.wav";
    tMatched.sFilePathNativeClip = "/n1.mov";
    tMatched.uiMaxLengthToMatch = 150;
    tMatched.uiMinBitErrorCount = 312;
    tMatched.uiAverageBitErrorCount = 2310;
    tMatched.bIsMatchFound = true;
    // Left at its defaults: the golden text shows 0 for the counts and false for isMatchFound.
    _AnalyticsInfo tUnmatched;
    tUnmatched.sFilePathStudioClip = "/missing.wav";
    tUnmatched.sFilePathNativeClip = "/n1.mov";
    EXPECT_EQ("[\n"
              "    {\n"
              "        \"averageBitErrorCount\": 2310,\n"
              "        \"filePathNativeClip\": \"/n1.mov\",\n"
              "        \"filePathStudioClip\": \"/s1.wav\",\n"
              "        \"isMatchFound\": true,\n"
              "        \"maxLengthToMatch\": 150,\n"
              "        \"minBitErrorCount\": 312\n"
              "    },\n"
              "    {\n"
              "        \"averageBitErrorCount\": 0,\n"
              "        \"filePathNativeClip\": \"/n1.mov\",\n"
              "        \"filePathStudioClip\": \"/missing.wav\",\n"
              "        \"isMatchFound\": false,\n"
              "        \"maxLengthToMatch\": 0,\n"
              "        \"minBitErrorCount\": 0\n"
              "    }\n"
              "]\n",
              CJsonDocuments().GetJson(AnalyticsInfoList{tMatched, tUnmatched}));
}

TEST(JsonDocuments, PathListReadsTheStringsOfATopLevelArray) {
    const CJsonDocuments tJson;
    EXPECT_THAT(tJson.GetFilePathListFromJson(R"(["/a/native 1.mov", "/b/caf\u00e9.mov"])"),
                ElementsAre("/a/native 1.mov", "/b/caf\xc3\xa9.mov"));
    // Elements that are not strings stay in place as empty paths (later reported as missing).
    EXPECT_THAT(tJson.GetFilePathListFromJson(R"(["/x.mov", 1, null, {"p": "/y"}, ["/z"], "/w"])"),
                ElementsAre("/x.mov", "", "", "", "", "/w"));
    // A single non-string gives one empty path, not an empty list, so it stays distinct from "[]".
    EXPECT_THAT(tJson.GetFilePathListFromJson("[1]"), ElementsAre(""));
}

TEST(JsonDocuments, PathListOfAnythingButAnArrayIsEmpty) {
    const CJsonDocuments tJson;
    // An empty array, empty text, invalid JSON, an object, a bare string, an unclosed array and
    // trailing text all give the same empty list.
    for (const char* pText : {"[]", "", "not json", R"({"natives": ["/a.mov"]})", R"("/a.mov")",
                              R"(["/a.mov")", "[\"/a.mov\"] trailing"}) {
        // Marks any failure with the input that caused it.
        SCOPED_TRACE(pText);
        EXPECT_THAT(tJson.GetFilePathListFromJson(pText), IsEmpty());
    }
}

} // namespace
} // namespace soundalign
