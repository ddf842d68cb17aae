// Synchronisations through the script host: offsets, progress, analytics, results reported once,
// the fingerprint cache, requests that overtake each other, and paths that are not plain media
// files: a FIFO, names holding a colon.
#include "HostRun.h"
#include "WatchedFifo.h"

#include <QJsonArray>

namespace soundalign_acceptance {
namespace {

// The studio clips are cut 12.5 s and 5 s into their native clips; one fingerprint item covers
// about 93 ms, so an offset is found within one item of the cut.
constexpr int kNativeCutMs = 12500;
// Offset of the studio clip inside other.mov, expected both for the matrix pair (other.mov,
// other_studio.mov) and for the request that overtakes an older one.
constexpr int kOtherCutMs = 5000;
// A little over one fingerprint item of about 93 ms, so an expected 12500 accepts any reported
// offset from 12400 to 12600.
constexpr int kToleranceMs = 100;

class SynchronizationTest : public HostTest {
protected:
    // Builds one script line for a sync request; each list goes through JsonList so that it stays
    // a single JSON-array argument, giving "sync [natives] [studios]".
    std::string SyncLine(const std::vector<std::string>& natives,
                         const std::vector<std::string>& studios) const {
        return "sync " + JsonList(natives) + " " + JsonList(studios);
    }
};

// Paths must come back exactly as they were passed in, without being resolved, while the offset
// only has to fall within kToleranceMs; a missing offset key reads as 0 through toInt and so fails
// any non-zero expectation.
void ExpectResult(const QJsonValue& result, const std::string& native, const std::string& studio,
                  int offsetMs) {
    const QJsonObject object = result.toObject();
    EXPECT_EQ(object.value("filePathNativeClip").toString().toStdString(), native);
    EXPECT_EQ(object.value("filePathStudioClip").toString().toStdString(), studio);
    EXPECT_NEAR(object.value("offsetInMillis").toInt(), offsetMs, kToleranceMs);
}

TEST_F(SynchronizationTest, StudioClipCutIntoNativeClipGivesItsOffsetOnce) {
    const std::string native = MediaPath("native.mov");
    const std::string studio = MediaPath("studio.mov");
    // The script gives two replies, one from the sync line and one from the poll that follows it;
    // the sync reply already carries the finished result.
    const HostRun run = RunScript({"init " + PrivatePath("sync.log"), SyncLine({native}, {studio}),
                                   "call PollForSynchronizeVideosResult"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The progress line on stderr counts pairs searched: one native times one studio gives 1/1.
    EXPECT_NE(run.err.find("progress 1/1\n"), std::string::npos) << run.err;

    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    const QJsonObject& result = replies[0];
    EXPECT_TRUE(result.value("isResultAvailable").toBool());
    const QJsonArray results = result.value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1);
    ExpectResult(results[0], native, studio, kNativeCutMs);

    const QJsonArray analytics = result.value("analyticsInfo").toArray();
    ASSERT_EQ(analytics.size(), 1);
    const QJsonObject pair = analytics[0].toObject();
    EXPECT_EQ(pair.value("filePathNativeClip").toString().toStdString(), native);
    EXPECT_EQ(pair.value("filePathStudioClip").toString().toStdString(), studio);
    EXPECT_TRUE(pair.value("isMatchFound").toBool());
    // 150 is the number of fingerprint items that a search slides, so a found match spans the
    // whole window.
    EXPECT_EQ(pair.value("maxLengthToMatch").toInt(), 150);
    // The best position must have fewer than 1000 bit errors, while the average over all positions
    // stays above zero.
    EXPECT_LT(pair.value("minBitErrorCount").toInt(), 1000);
    EXPECT_GT(pair.value("averageBitErrorCount").toInt(), 0);

    // Reported once: the next poll has nothing.
    EXPECT_EQ(replies[1], QJsonObject({{"isResultAvailable", false}}));
}

// Passing the shorter clip as native makes the same cut come back negated, as -12500 ms; RunHost
// takes command-line arguments, so there is no poll and only one reply.
TEST_F(SynchronizationTest, SwappedRolesGiveTheNegativeOffset) {
    const std::string native = MediaPath("studio.mov");
    const std::string studio = MediaPath("native.mov");
    const HostRun run =
        RunHost({"--log", PrivatePath("sync.log"), "sync", JsonList({native}), JsonList({studio})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1);
    ExpectResult(results[0], native, studio, -kNativeCutMs);
}

TEST_F(SynchronizationTest, MatrixPairsEveryNativeWithEveryStudioInNativeMajorOrder) {
    const std::vector<std::string> natives = {MediaPath("native.mov"), MediaPath("other.mov")};
    const std::vector<std::string> studios = {MediaPath("studio.mov"), PrivatePath("missing.mov"),
                                              MediaPath("other_studio.mov")};
    const HostRun run =
        RunHost({"--log", PrivatePath("sync.log"), "sync", JsonList(natives), JsonList(studios)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Two natives times three studios give 6 pairs, and the pairs with the missing studio clip are
    // still counted in the progress.
    EXPECT_NE(run.err.find("progress 6/6\n"), std::string::npos) << run.err;

    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    // Only matched pairs reach the results, in native-major order: (native, studio) at analytics
    // index 0 and (other, other_studio) at index 5.
    ASSERT_EQ(results.size(), 2);
    ExpectResult(results[0], natives[0], studios[0], kNativeCutMs);
    ExpectResult(results[1], natives[1], studios[2], kOtherCutMs);

    const QJsonArray analytics = replies[0].value("analyticsInfo").toArray();
    ASSERT_EQ(analytics.size(), 6);
    for (int i = 0; i < 6; ++i) {
        const QJsonObject pair = analytics[i].toObject();
        // Index i maps to native i / 3 and studio i % 3; for example, i = 4 gives other.mov with
        // the missing clip.
        EXPECT_EQ(pair.value("filePathNativeClip").toString().toStdString(), natives[i / 3]);
        EXPECT_EQ(pair.value("filePathStudioClip").toString().toStdString(), studios[i % 3]);
        EXPECT_EQ(pair.value("isMatchFound").toBool(), i == 0 || i == 5) << i;
    }
    // The missing clip's pairs were never searched.
    for (int i : {1, 4}) {
        // Indices 1 and 4 are the two pairs that hold the missing studio clip, so all their search
        // figures stay at zero.
        const QJsonObject pair = analytics[i].toObject();
        EXPECT_EQ(pair.value("maxLengthToMatch").toInt(), 0);
        EXPECT_EQ(pair.value("minBitErrorCount").toInt(), 0);
        EXPECT_EQ(pair.value("averageBitErrorCount").toInt(), 0);
    }
}

TEST_F(SynchronizationTest, ClipShorterThanTheSearchWindowMatchesNothing) {
    // 10 s of sound gives fewer than the 150 fingerprint items (about 15.8 s) a search slides.
    const std::string native = MediaPath("native.mov");
    const std::string studio = MediaPath("short.wav");
    const HostRun run =
        RunHost({"--log", PrivatePath("sync.log"), "sync", JsonList({native}), JsonList({studio})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("progress 1/1\n"), std::string::npos) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    // A failed match still gives a reply with an empty result array, while analytics keeps one
    // entry for the pair with maxLengthToMatch at 0.
    EXPECT_EQ(replies[0].value("videoSynchronizationResult"), QJsonArray());
    const QJsonArray analytics = replies[0].value("analyticsInfo").toArray();
    ASSERT_EQ(analytics.size(), 1);
    EXPECT_FALSE(analytics[0].toObject().value("isMatchFound").toBool());
    EXPECT_EQ(analytics[0].toObject().value("maxLengthToMatch").toInt(), 0);
}

TEST_F(SynchronizationTest, PathListsThatAreNotArraysGiveAnEmptyResult) {
    const HostRun run = RunHost({"--log", PrivatePath("sync.log"), "sync", R"({"clip":"a.mov"})",
                                 JsonList({MediaPath("studio.mov")})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A native list that is a JSON object yields no pairs, so not even a "progress 0/0" line is
    // written, yet the reply still reports an available, empty result.
    EXPECT_EQ(run.err.find("progress"), std::string::npos) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    EXPECT_TRUE(replies[0].value("isResultAvailable").toBool());
    EXPECT_EQ(replies[0].value("videoSynchronizationResult"), QJsonArray());
    EXPECT_EQ(replies[0].value("analyticsInfo"), QJsonArray());
}

TEST_F(SynchronizationTest, FingerprintsComeFromTheCacheUntilTheFileChanges) {
    // Copies are used so that the touch step changes only a file in the test's private folder.
    const std::string native = CopyOfMedia("native.mov");
    const std::string studio = CopyOfMedia("studio.mov");
    const std::string log = PrivatePath("sync.log");
    const std::string sync = SyncLine({native}, {studio});
    // Three identical syncs, with the native clip touched before the last one; each sync gives one
    // reply.
    const HostRun run = RunScript({"init " + log, sync, sync, "touch " + native, sync});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 3u) << run.out;
    for (const QJsonObject& reply : replies) {
        const QJsonArray results = reply.value("videoSynchronizationResult").toArray();
        ASSERT_EQ(results.size(), 1);
        ExpectResult(results[0], native, studio, kNativeCutMs);
    }
    const std::string logText = ReadFile(log);
    // Decoded: both clips once, then the touched native clip again.
    EXPECT_EQ(CountOf(logText, "[profiling] Fingerprinting is being done for file:"), 3u);
    // Cache hits: 2 in the second sync plus the studio clip in the third, giving 3.
    EXPECT_EQ(CountOf(logText, "Fingerprints found in the cache. Using the same."), 3u);
    EXPECT_EQ(CountOf(logText, "Fingerprints cache has to be updated."), 1u);
}

TEST_F(SynchronizationTest, ANewerRequestNeverReceivesTheResultOfAnOlderOne) {
    const std::string native = MediaPath("native.mov");
    const std::string studio = MediaPath("studio.mov");
    const std::string other = MediaPath("other.mov");
    const std::string otherStudio = MediaPath("other_studio.mov");
    // SynchronizeVideosAsync gives no JSON reply of its own, so the two replies belong to the
    // later sync line and the poll.
    const HostRun run =
        RunScript({"init " + PrivatePath("sync.log"),
                   "call SynchronizeVideosAsync " + JsonList({native}) + " " + JsonList({studio}),
                   SyncLine({other}, {otherStudio}), "call PollForSynchronizeVideosResult"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 2u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1);
    // The reply carries the newer pair, and the poll after it finds nothing, so the native/studio
    // request's result is never delivered.
    ExpectResult(results[0], other, otherStudio, kOtherCutMs);
    EXPECT_FALSE(replies[1].value("isResultAvailable").toBool());
}

TEST_F(SynchronizationTest, RelativePathsHoldingAColonNameLocalFiles) {
    CopyOfMedia("native.mov", "clip:native.mov");
    CopyOfMedia("studio.mov", "clip:studio.mov");
    // The host runs in the test's private folder, where the copies are.
    const HostRun run = RunHost({"--log", PrivatePath("sync.log"), "sync",
                                 JsonList({"clip:native.mov"}), JsonList({"clip:studio.mov"})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1) << run.out;
    ExpectResult(results[0], "clip:native.mov", "clip:studio.mov", kNativeCutMs);
}

TEST_F(SynchronizationTest, FifoIsNeverOpenedAndItsPairMatchesNothing) {
    const soundalign::test::WatchedFifo fifo(PrivatePath("pipe.mov"));
    ASSERT_TRUE(fifo.IsMade());
    const std::string native = MediaPath("native.mov");
    const std::string studio = MediaPath("studio.mov");
    const std::string log = PrivatePath("sync.log");
    const HostRun run =
        RunHost({"--log", log, "sync", JsonList({fifo.Path(), native}), JsonList({studio})});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The FIFO's pair is still counted in the progress, giving 2/2.
    EXPECT_NE(run.err.find("progress 2/2\n"), std::string::npos) << run.err;
    const std::vector<QJsonObject> replies = JsonReplies(run.out);
    ASSERT_EQ(replies.size(), 1u) << run.out;
    const QJsonArray results = replies[0].value("videoSynchronizationResult").toArray();
    ASSERT_EQ(results.size(), 1) << run.out;
    ExpectResult(results[0], native, studio, kNativeCutMs);
    const QJsonArray analytics = replies[0].value("analyticsInfo").toArray();
    ASSERT_EQ(analytics.size(), 2);
    EXPECT_FALSE(analytics[0].toObject().value("isMatchFound").toBool());
    // The log records the FIFO as a file that does not exist, and the watcher confirms that no
    // reader ever opened it.
    EXPECT_NE(ReadFile(log).find("File does not exist. " + fifo.Path()), std::string::npos);
    EXPECT_FALSE(fifo.WasOpenedForReading());
}

} // namespace
} // namespace soundalign_acceptance
