// The matcher engine: pair order, progress, both search directions, results that do not depend
// on fingerprinting files at the same time, posting order, destruction while a task runs, and
// tasks whose work throws.
#include "soundalign/CFingerprintCalculator.h"
#include "soundalign/ISoundalign.h"

#include "postkit/HeldLogLines.h"
#include "postkit/LogCapture.h"
#include "postkit/LogHoldBudget.h"

#include "LogFixture.h"
#include "TestMedia.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace soundalign {
namespace {

constexpr uint32_t kSeed = 7;
constexpr int kSampleRate = 11025;
constexpr int kCutMs = 12500;
constexpr int kToleranceMs = 100;
// Bounds every wait for a callback, so that a lost callback fails instead of hanging.
constexpr std::chrono::seconds kCallbackTimeout{60};

// Events recorded by callbacks on the worker thread and awaited on the test's thread.
class Recorder {
public:
    void Add(const std::string& sEvent) {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_tEvents.push_back(sEvent);
        m_tChanged.notify_all();
    }

    // Waits until `uiCount` events were recorded; returns them.
    std::vector<std::string> WaitFor(size_t uiCount) {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        m_tChanged.wait_for(tLock, kCallbackTimeout, [&] { return m_tEvents.size() >= uiCount; });
        return m_tEvents;
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        return m_tEvents;
    }

private:
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    std::vector<std::string> m_tEvents;
};

class SoundalignEngineTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // A 30 s melody and the same melody from 12.5 s on, as the studio clip.
        const std::vector<int16_t> tMelody = test::MakeMelody(kSeed, 30.0, kSampleRate, 1);
        test::WriteWav(Path("native.wav"), tMelody, kSampleRate, 1);
        const size_t uiCut = static_cast<size_t>(kSampleRate) * kCutMs / 1000;
        test::WriteWav(Path("studio.wav"), {tMelody.begin() + uiCut, tMelody.end()}, kSampleRate,
                       1);
    }

    ISoundalignUniquePtr MakeEngine(OnSynchronizationProgress fnProgress = {}) {
        if (!fnProgress) {
            fnProgress = [this](const SynchronizationProgressInfo_& tProgress) {
                m_tProgress.Add(std::to_string(tProgress.uiCompletedSyncRequests) + "/" +
                                std::to_string(tProgress.uiTotalSyncRequests));
            };
        }
        ISoundalignUniquePtr pEngine;
        EXPECT_EQ(ISoundalign::GetInstance(pEngine, Path("test.log"), fnProgress),
                  SOUNDALIGN_STATUS_SUCCESS);
        return pEngine;
    }

    Recorder m_tProgress;
};

TEST_F(SoundalignEngineTest, MatrixReportsEveryPairInNativeMajorOrder) {
    ISoundalignUniquePtr pEngine = MakeEngine();
    ASSERT_TRUE(pEngine);
    const FilePathList tNatives = {Path("native.wav"), Path("missing.wav")};
    const FilePathList tStudios = {Path("studio.wav"), Path("native.wav"), Path("gone.wav")};
    Recorder tDone;
    VideoSynchronizationResultList tResults;
    AnalyticsInfoList tAnalytics;
    ASSERT_EQ(pEngine->SynchronizeVideos(tNatives, tStudios,
                                         [&](SOUNDALIGN_STATUS_E eStatus,
                                             const VideoSynchronizationResultList& tGot,
                                             const AnalyticsInfoList& tGotAnalytics) {
                                             tResults = tGot;
                                             tAnalytics = tGotAnalytics;
                                             tDone.Add(std::to_string(eStatus));
                                         }),
              SOUNDALIGN_STATUS_SUCCESS);
    ASSERT_EQ(tDone.WaitFor(1), std::vector<std::string>({"0"}));

    EXPECT_EQ(m_tProgress.Events(),
              std::vector<std::string>({"1/6", "2/6", "3/6", "4/6", "5/6", "6/6"}));
    ASSERT_EQ(tResults.size(), 2u);
    EXPECT_EQ(tResults[0].sFilePathNativeClip, tNatives[0]);
    EXPECT_EQ(tResults[0].sFilePathStudioClip, tStudios[0]);
    EXPECT_NEAR(tResults[0].iOffsetInMillis, kCutMs, kToleranceMs);
    EXPECT_EQ(tResults[1].sFilePathStudioClip, tStudios[1]);
    EXPECT_EQ(tResults[1].iOffsetInMillis, 0);

    ASSERT_EQ(tAnalytics.size(), 6u);
    for (size_t i = 0; i < tAnalytics.size(); ++i) {
        EXPECT_EQ(tAnalytics[i].sFilePathNativeClip, tNatives[i / 3]) << i;
        EXPECT_EQ(tAnalytics[i].sFilePathStudioClip, tStudios[i % 3]) << i;
        EXPECT_EQ(tAnalytics[i].bIsMatchFound, i < 2) << i;
    }
    EXPECT_EQ(tAnalytics[2].uiMaxLengthToMatch, 0u);
    EXPECT_EQ(CountInLog("Match found:"), 2);
    // Each clip decoded once, however many pairs it is in.
    EXPECT_EQ(CountInLog("[profiling] Fingerprinting is being done for file:"), 2);
}

// What a synchronisation reports, computed pair by pair in the loop's order with one calculator.
void SynchronizeOneByOne(const FilePathList& tNatives, const FilePathList& tStudios,
                         VideoSynchronizationResultList& rResults, AnalyticsInfoList& rAnalytics) {
    CFingerprintCalculatorUniquePtr pCalculator;
    ASSERT_EQ(CFingerprintCalculator::GetInstance(pCalculator), SOUNDALIGN_STATUS_SUCCESS);
    for (const std::string& sNative : tNatives) {
        for (const std::string& sStudio : tStudios) {
            _AnalyticsInfo tPair;
            tPair.sFilePathStudioClip = sStudio;
            tPair.sFilePathNativeClip = sNative;
            FingerprintHandle pNative;
            FingerprintHandle pStudio;
            uint32_t uiFound = 0;
            bool bMatched = pCalculator->CalculateFingerprints(pNative, sNative, 0, 0) == 0 &&
                            pCalculator->CalculateFingerprints(pStudio, sStudio, 0, 0) == 0;
            int32_t iDirection = 1;
            if (bMatched) {
                bMatched = pCalculator->FindOffset(
                               uiFound, *pNative, *pStudio, tPair.uiMinBitErrorCount,
                               tPair.uiAverageBitErrorCount, tPair.uiMaxLengthToMatch) == 0;
            }
            if (pNative && pStudio && !bMatched) {
                iDirection = -1;
                bMatched = pCalculator->FindOffset(
                               uiFound, *pStudio, *pNative, tPair.uiMinBitErrorCount,
                               tPair.uiAverageBitErrorCount, tPair.uiMaxLengthToMatch) == 0;
            }
            if (bMatched) {
                rResults.push_back({sNative, sStudio, iDirection * static_cast<int32_t>(uiFound)});
            }
            tPair.bIsMatchFound = bMatched;
            rAnalytics.push_back(tPair);
        }
    }
}

// Fingerprinting on several threads changes nothing a synchronisation reports: the same results
// and analytics as one by one, in the same order, each file decoded once, and no studio clip
// decoded when no native clip could be.
TEST_F(SoundalignEngineTest, SynchronisationMatchesOneByOne) {
    // Three 30 s natives and studio clips cut from them; one native is also a studio clip.
    for (uint32_t uiClip = 0; uiClip < 3; ++uiClip) {
        const std::vector<int16_t> tMelody =
            test::MakeMelody(kSeed + 10 + uiClip, 30.0, kSampleRate, 1);
        const std::string sIndex = std::to_string(uiClip);
        test::WriteWav(Path("native" + sIndex + ".wav"), tMelody, kSampleRate, 1);
        const size_t uiCut = static_cast<size_t>(kSampleRate) * (2500 + 2500 * uiClip) / 1000;
        test::WriteWav(Path("studio" + sIndex + ".wav"), {tMelody.begin() + uiCut, tMelody.end()},
                       kSampleRate, 1);
    }
    struct Case {
        FilePathList tNatives;
        FilePathList tStudios;
        size_t uiMatches;
        int iDecodedFiles;
    };
    const std::vector<Case> tCases = {
        {{Path("native0.wav"), Path("missing.wav"), Path("native1.wav"), Path("native2.wav")},
         {Path("studio2.wav"), Path("studio0.wav"), Path("native1.wav"), Path("gone.wav"),
          Path("studio1.wav"), Path("studio0.wav")},
         5,
         6},
        {{Path("missing.wav"), Path("gone.wav")}, {Path("studio0.wav"), Path("studio1.wav")}, 0, 0},
    };
    for (const Case& tCase : tCases) {
        VideoSynchronizationResultList tExpectedResults;
        AnalyticsInfoList tExpectedAnalytics;
        SynchronizeOneByOne(tCase.tNatives, tCase.tStudios, tExpectedResults, tExpectedAnalytics);
        ASSERT_EQ(tExpectedResults.size(), tCase.uiMatches);

        // A new engine starts a new log and an empty cache.
        ISoundalignUniquePtr pEngine = MakeEngine([](const SynchronizationProgressInfo_&) {});
        ASSERT_TRUE(pEngine);
        Recorder tDone;
        VideoSynchronizationResultList tResults;
        AnalyticsInfoList tAnalytics;
        pEngine->SynchronizeVideos(tCase.tNatives, tCase.tStudios,
                                   [&](SOUNDALIGN_STATUS_E,
                                       const VideoSynchronizationResultList& tGot,
                                       const AnalyticsInfoList& tGotAnalytics) {
                                       tResults = tGot;
                                       tAnalytics = tGotAnalytics;
                                       tDone.Add("sync");
                                   });
        ASSERT_EQ(tDone.WaitFor(1).size(), 1u);

        ASSERT_EQ(tResults.size(), tExpectedResults.size());
        for (size_t i = 0; i < tResults.size(); ++i) {
            EXPECT_EQ(tResults[i].sFilePathNativeClip, tExpectedResults[i].sFilePathNativeClip);
            EXPECT_EQ(tResults[i].sFilePathStudioClip, tExpectedResults[i].sFilePathStudioClip);
            EXPECT_EQ(tResults[i].iOffsetInMillis, tExpectedResults[i].iOffsetInMillis) << i;
        }
        ASSERT_EQ(tAnalytics.size(), tExpectedAnalytics.size());
        for (size_t i = 0; i < tAnalytics.size(); ++i) {
            const _AnalyticsInfo& tGot = tAnalytics[i];
            const _AnalyticsInfo& tWanted = tExpectedAnalytics[i];
            EXPECT_EQ(tGot.sFilePathNativeClip, tWanted.sFilePathNativeClip) << i;
            EXPECT_EQ(tGot.sFilePathStudioClip, tWanted.sFilePathStudioClip) << i;
            EXPECT_EQ(tGot.uiMaxLengthToMatch, tWanted.uiMaxLengthToMatch) << i;
            EXPECT_EQ(tGot.uiMinBitErrorCount, tWanted.uiMinBitErrorCount) << i;
            EXPECT_EQ(tGot.uiAverageBitErrorCount, tWanted.uiAverageBitErrorCount) << i;
            EXPECT_EQ(tGot.bIsMatchFound, tWanted.bIsMatchFound) << i;
        }
        EXPECT_EQ(CountInLog("[profiling] Fingerprinting is being done for file:"),
                  tCase.iDecodedFiles);
        EXPECT_EQ(CountInLog("Match found:"), static_cast<int>(tResults.size()));
    }
}

// The thread ids (first field) of the log lines that hold a text.
std::set<std::string> ThreadsThatLogged(const std::string& sLog, const std::string& sText) {
    std::set<std::string> tThreads;
    std::istringstream tLines(sLog);
    for (std::string sLine; std::getline(tLines, sLine);) {
        if (sLine.find(sText) != std::string::npos) {
            tThreads.insert(sLine.substr(0, sLine.find(" | ")));
        }
    }
    return tThreads;
}

// A host pinned to one processor gets one fingerprinting lane, whatever the machine has.
TEST_F(SoundalignEngineTest, PoolHasOneLanePerProcessorTheHostMayUse) {
    cpu_set_t tBefore;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(tBefore), &tBefore), 0);
    cpu_set_t tOne;
    CPU_ZERO(&tOne);
    for (int iProcessor = 0; iProcessor < CPU_SETSIZE; ++iProcessor) {
        if (CPU_ISSET(iProcessor, &tBefore)) {
            CPU_SET(iProcessor, &tOne);
            break;
        }
    }
    // The engine's worker, and the lanes it starts, inherit this thread's processors.
    ASSERT_EQ(::sched_setaffinity(0, sizeof(tOne), &tOne), 0);
    ISoundalignUniquePtr pEngine = MakeEngine([](const SynchronizationProgressInfo_&) {});
    ASSERT_EQ(::sched_setaffinity(0, sizeof(tBefore), &tBefore), 0);
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    pEngine->SynchronizeVideos(FilePathList{Path("native.wav"), Path("studio.wav")},
                               FilePathList{Path("studio.wav")},
                               [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList&,
                                   const AnalyticsInfoList&) { tDone.Add("sync"); });
    ASSERT_EQ(tDone.WaitFor(1).size(), 1u);
    pEngine.reset();
    EXPECT_EQ(ThreadsThatLogged(LogText(), "Fingerprinting is being done for file:").size(), 1u)
        << LogText();
}

// Position of a text in a log, failing the test when it is missing.
size_t PositionIn(const std::string& sLog, const std::string& sText) {
    const size_t uiPosition = sLog.find(sText);
    EXPECT_NE(uiPosition, std::string::npos) << sText;
    return uiPosition;
}

// A single pair's two clips are fingerprinted at once on two lanes, and each lane's lines come
// where the loop uses its fingerprint, as if the loop had made it there.
TEST_F(SoundalignEngineTest, OnePairsClipsAreFingerprintedAtOnceAndLoggedInTheLoopsOrder) {
    cpu_set_t tAllowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(tAllowed), &tAllowed), 0);
    if (CPU_COUNT(&tAllowed) < 2) {
        GTEST_SKIP() << "one processor: one lane";
    }
    ISoundalignUniquePtr pEngine = MakeEngine([](const SynchronizationProgressInfo_&) {});
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    pEngine->SynchronizeVideos(FilePathList{Path("native.wav")}, FilePathList{Path("studio.wav")},
                               [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList&,
                                   const AnalyticsInfoList&) { tDone.Add("sync"); });
    ASSERT_EQ(tDone.WaitFor(1).size(), 1u);
    pEngine.reset();

    const std::string sLog = LogText();
    EXPECT_EQ(ThreadsThatLogged(sLog, "Fingerprinting is being done for file:").size(), 2u) << sLog;
    const size_t uiNativeDecoded =
        PositionIn(sLog, "Fingerprinting is being done for file:" + Path("native.wav"));
    const size_t uiNativeTaken = PositionIn(sLog, "Fingerprints for native clip are calculated");
    const size_t uiStudioDecoded =
        PositionIn(sLog, "Fingerprinting is being done for file:" + Path("studio.wav"));
    const size_t uiStudioTaken = PositionIn(sLog, "Fingerprints for studio clip are calculated");
    EXPECT_LT(uiNativeDecoded, uiNativeTaken);
    EXPECT_LT(uiNativeTaken, uiStudioDecoded);
    EXPECT_LT(uiStudioDecoded, uiStudioTaken);
}

// The lines of a log without their thread ids, with measured times and object addresses blanked,
// so that runs that spread the work over threads differently can be compared.
std::vector<std::string> ComparableLines(const std::string& sLog) {
    const std::regex tVarying(R"(\d+\.\d+|Constructor called\.[0-9a-f]+)");
    std::vector<std::string> tLines;
    std::istringstream tStream(sLog);
    for (std::string sLine; std::getline(tStream, sLine);) {
        tLines.push_back(std::regex_replace(sLine.substr(sLine.find(" | ")), tVarying, "#"));
    }
    return tLines;
}

// Sets the bound of the log lines a lane holds back for the life of the guard.
struct HeldBackLogBound {
    explicit HeldBackLogBound(size_t uiBytes) { postkit::ThreadLogCapture::SetByteLimit(uiBytes); }
    ~HeldBackLogBound() { postkit::ThreadLogCapture::SetByteLimit(0); }
};

// A file that makes the engine log on every read passes the bound of what its lane may hold
// back before the loop wants it: the lane lets go of it and the loop fingerprints the file itself
// in its turn (a file the loop already waits for writes its lines as it goes instead). Results
// and log lines stay those of a lane that held everything back, and every line about that file
// comes from one thread: no fingerprinting of it was cut short into the log.
TEST_F(SoundalignEngineTest, FileLoggingPastTheHeldBackBoundIsFingerprintedOnceInTheLoopsOrder) {
    // One sample per packet, resampled: about every other read gives no samples, and logs so.
    ASSERT_TRUE(test::RunFfmpeg({"-i", Path("native.wav"), "-t", "0.5", "-af",
                                 "aresample=22050,asetnsamples=n=1:p=0", "-c:a", "pcm_s16le",
                                 Path("chatty.mkv")}));
    const FilePathList tNatives = {Path("native.wav"), Path("chatty.mkv")};
    const FilePathList tStudios = {Path("studio.wav"), Path("native.wav")};

    struct Run {
        VideoSynchronizationResultList tResults;
        std::string sLog;
    };
    const auto fnSynchronize = [&](size_t uiBound) {
        const HeldBackLogBound tBound(uiBound);
        // A new engine starts a new log and an empty cache.
        ISoundalignUniquePtr pEngine = MakeEngine([](const SynchronizationProgressInfo_&) {});
        Run tRun;
        Recorder tDone;
        pEngine->SynchronizeVideos(tNatives, tStudios,
                                   [&](SOUNDALIGN_STATUS_E,
                                       const VideoSynchronizationResultList& tGot,
                                       const AnalyticsInfoList&) {
                                       tRun.tResults = tGot;
                                       tDone.Add("sync");
                                   });
        EXPECT_EQ(tDone.WaitFor(1).size(), 1u);
        pEngine.reset();
        tRun.sLog = LogText();
        return tRun;
    };
    const Run tHeldWhole = fnSynchronize(size_t{1} << 30);
    const Run tBounded = fnSynchronize(64 << 10);

    EXPECT_EQ(ComparableLines(tBounded.sLog), ComparableLines(tHeldWhole.sLog));
    ASSERT_EQ(tBounded.tResults.size(), tHeldWhole.tResults.size());
    for (size_t i = 0; i < tBounded.tResults.size(); ++i) {
        EXPECT_EQ(tBounded.tResults[i].sFilePathNativeClip,
                  tHeldWhole.tResults[i].sFilePathNativeClip);
        EXPECT_EQ(tBounded.tResults[i].sFilePathStudioClip,
                  tHeldWhole.tResults[i].sFilePathStudioClip);
        EXPECT_EQ(tBounded.tResults[i].iOffsetInMillis, tHeldWhole.tResults[i].iOffsetInMillis);
    }
    // From the line that starts the chatty file's fingerprinting to the loop's line that takes it.
    const size_t uiStart = tBounded.sLog.rfind(
        '\n', PositionIn(tBounded.sLog, "being done for file:" + Path("chatty.mkv")));
    const size_t uiTaken = tBounded.sLog.find("Fingerprints for native clip", uiStart);
    ASSERT_NE(uiTaken, std::string::npos);
    const size_t uiEnd = tBounded.sLog.rfind('\n', uiTaken);
    const std::string sChattyBlock = tBounded.sLog.substr(uiStart + 1, uiEnd - uiStart - 1);
    EXPECT_GT(ComparableLines(sChattyBlock).size(), 2000u);
    EXPECT_EQ(ThreadsThatLogged(sChattyBlock, " | ").size(), 1u);
}

// Studio clips fingerprinted ahead for a request whose natives all fail leave nothing behind:
// no log line, and no cache entry that a later request would find.
TEST_F(SoundalignEngineTest, StudioClipsOfNativesThatAllFailLeaveNoTrace) {
    ISoundalignUniquePtr pEngine = MakeEngine([](const SynchronizationProgressInfo_&) {});
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    const auto fnDone = [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList&,
                            const AnalyticsInfoList&) { tDone.Add("sync"); };
    pEngine->SynchronizeVideos(FilePathList{Path("missing.wav")},
                               FilePathList{Path("studio.wav"), Path("native.wav")}, fnDone);
    ASSERT_EQ(tDone.WaitFor(1).size(), 1u);
    EXPECT_EQ(CountInLog("Fingerprinting is being done for file:"), 0);
    pEngine->SynchronizeVideos(FilePathList{Path("native.wav")}, FilePathList{Path("studio.wav")},
                               fnDone);
    ASSERT_EQ(tDone.WaitFor(2).size(), 2u);
    EXPECT_EQ(CountInLog("Fingerprinting is being done for file:"), 2);
    EXPECT_EQ(CountInLog("Fingerprints found in the cache."), 0);
}

// Sets the budget of the log lines a synchronisation holds back for the life of the guard.
struct HeldLogBudget {
    explicit HeldLogBudget(size_t uiBytes) { postkit::LogHoldBudget::SetByteLimit(uiBytes); }
    ~HeldLogBudget() { postkit::LogHoldBudget::SetByteLimit(0); }
};

bool HasTwoProcessors() {
    cpu_set_t tAllowed;
    return ::sched_getaffinity(0, sizeof(tAllowed), &tAllowed) == 0 && CPU_COUNT(&tAllowed) >= 2;
}

class HeldLogBudgetTest : public SoundalignEngineTest {
protected:
    // A clip cut from the melody whose every packet holds one sample at uiRate: the engine logs
    // on about every read of it.
    std::string ChattyClip(const std::string& sName, double dSeconds, int iRate) {
        const std::string sPath = Path(sName);
        EXPECT_TRUE(
            test::RunFfmpeg({"-i", Path("native.wav"), "-t", std::to_string(dSeconds), "-af",
                             "aresample=" + std::to_string(iRate) + ",asetnsamples=n=1:p=0", "-c:a",
                             "pcm_s16le", sPath}));
        return sPath;
    }

    // uiCount files of a clip's content under names of their own: each a file of its own to the
    // engine.
    FilePathList CopiesOf(const std::string& sClip, size_t uiCount) {
        FilePathList tCopies;
        for (size_t i = 0; i < uiCount; ++i) {
            tCopies.push_back(Path("copy" + std::to_string(i) + "_" +
                                   std::filesystem::path(sClip).filename().string()));
            std::filesystem::copy_file(sClip, tCopies.back());
        }
        return tCopies;
    }

    struct Run {
        // The results, then every pair's best score and whether it matched.
        std::vector<std::string> tReported;
        std::string sLog;
    };

    // One synchronisation on a new engine (a new log, an empty cache): what it reported and
    // logged.
    Run Synchronize(const FilePathList& tNatives, const FilePathList& tStudios,
                    const OnSynchronizationProgress& fnProgress = {}) {
        ISoundalignUniquePtr pEngine =
            MakeEngine(fnProgress ? fnProgress : [](const SynchronizationProgressInfo_&) {});
        Run tRun;
        Recorder tDone;
        pEngine->SynchronizeVideos(
            tNatives, tStudios,
            [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList& tResults,
                const AnalyticsInfoList& tAnalytics) {
                for (const _VideoSynchronizationResult& tResult : tResults) {
                    tRun.tReported.push_back(tResult.sFilePathNativeClip + " " +
                                             tResult.sFilePathStudioClip + " " +
                                             std::to_string(tResult.iOffsetInMillis));
                }
                for (const _AnalyticsInfo& tPair : tAnalytics) {
                    tRun.tReported.push_back(std::to_string(tPair.uiMinBitErrorCount) + " " +
                                             std::to_string(tPair.bIsMatchFound));
                }
                tDone.Add("sync");
            });
        EXPECT_EQ(tDone.WaitFor(1).size(), 1u);
        pEngine.reset();
        tRun.sLog = LogText();
        return tRun;
    }
};

// However small the budget, the lines a synchronisation holds back never pass it, and its
// results and log stay those of a budget that holds everything: clips that log on every read
// wait behind a first file that holds the loop up, a budget smaller than one clip's lines still
// finishes, and a native that only the loop asks for after the studio clips is not waited for.
TEST_F(HeldLogBudgetTest, HeldLinesStayWithinTheBudgetAndChangeNothingReported) {
    const std::string sSlowNative = ChattyClip("slow.mkv", 2.0, 22050);
    const FilePathList tChattyStudios = CopiesOf(ChattyClip("studio.mkv", 0.05, 22050), 12);
    struct Case {
        const char* pszName;
        FilePathList tNatives;
        FilePathList tStudios;
        size_t uiBudget;
    };
    const std::vector<Case> tCases = {
        {"many clips behind a slow first file",
         {sSlowNative, Path("native.wav")},
         tChattyStudios,
         64 << 10},
        {"a budget smaller than one clip's lines",
         {Path("native.wav")},
         {tChattyStudios[0], Path("studio.wav"), tChattyStudios[1], tChattyStudios[2]},
         4 << 10},
        {"a native wanted after the studio clips",
         {Path("missing.wav"), Path("native.wav")},
         tChattyStudios,
         4 << 10},
    };
    for (const Case& tCase : tCases) {
        SCOPED_TRACE(tCase.pszName);
        Run tHeldWhole;
        {
            const HeldLogBudget tBudget(size_t{1} << 30);
            tHeldWhole = Synchronize(tCase.tNatives, tCase.tStudios);
        }
        const HeldLogBudget tBudget(tCase.uiBudget);
        postkit::HeldLogLines::ResetPeakInProcess();
        const Run tBounded = Synchronize(tCase.tNatives, tCase.tStudios);
        EXPECT_LE(postkit::HeldLogLines::PeakInProcess(), tCase.uiBudget);
        EXPECT_EQ(postkit::HeldLogLines::HeldInProcess(), 0u);
        EXPECT_EQ(tBounded.tReported, tHeldWhole.tReported);
        EXPECT_EQ(ComparableLines(tBounded.sLog), ComparableLines(tHeldWhole.sLog));
    }
}

// Once every native clip has failed, the studio clips fingerprinted ahead are no longer wanted:
// their held lines are let go while the request still runs, not when it ends.
TEST_F(HeldLogBudgetTest, StudioClipsAbandonedPartWayLetGoOfTheirLinesAtOnce) {
    if (!HasTwoProcessors()) {
        GTEST_SKIP() << "one processor: no studio clip is fingerprinted beside the native";
    }
    // Too short to give a fingerprint, and slow to find so: every packet is one sample.
    const std::string sFailingNative = ChattyClip("failing.mkv", 0.9, 96000);
    // The loop fingerprints the native again in every pair, as one by one: a few pairs do.
    const FilePathList tStudios = CopiesOf(ChattyClip("studio.mkv", 0.05, 22050), 2);
    postkit::HeldLogLines::ResetPeakInProcess();
    size_t uiHeldDuringTheLoop = 0;
    const Run tRun =
        Synchronize({sFailingNative}, tStudios, [&](const SynchronizationProgressInfo_& tProgress) {
            if (tProgress.uiCompletedSyncRequests != 1) {
                return;
            }
            // Lanes let go as they notice; a slow machine gets time to.
            for (int i = 0; i < 3000 && postkit::HeldLogLines::HeldInProcess() != 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            uiHeldDuringTheLoop = postkit::HeldLogLines::HeldInProcess();
        });
    ASSERT_GT(postkit::HeldLogLines::PeakInProcess(), 0u) << "no studio clip was held ahead";
    EXPECT_EQ(uiHeldDuringTheLoop, 0u);
    EXPECT_EQ(CountInLog("Fingerprinting is being done for file:" + sFailingNative), 2);
    EXPECT_EQ(CountInLog("studio.mkv"), 0);
    EXPECT_EQ(tRun.tReported.size(), tStudios.size());
}

TEST_F(SoundalignEngineTest, FindOffsetSearchesBothDirections) {
    ISoundalignUniquePtr pEngine = MakeEngine();
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    const auto fnRecord = [&](SOUNDALIGN_STATUS_E eStatus, int32_t iOffset) {
        tDone.Add(std::to_string(eStatus) + ":" + std::to_string(iOffset));
    };
    ASSERT_EQ(pEngine->FindOffset(Path("native.wav"), Path("studio.wav"), fnRecord), 0);
    ASSERT_EQ(pEngine->FindOffset(Path("studio.wav"), Path("native.wav"), fnRecord), 0);
    ASSERT_EQ(pEngine->FindOffset(Path("native.wav"), Path("missing.wav"), fnRecord), 0);
    const std::vector<std::string> tEvents = tDone.WaitFor(3);
    ASSERT_EQ(tEvents.size(), 3u);
    for (int i : {0, 1}) {
        const std::string& sEvent = tEvents[i];
        ASSERT_EQ(sEvent.substr(0, 2), "0:");
        EXPECT_NEAR(std::stoi(sEvent.substr(2)), i == 0 ? kCutMs : -kCutMs, kToleranceMs);
    }
    EXPECT_EQ(tEvents[2], "4:0");
    EXPECT_EQ(CountInLog("FindOffsetInternal failed."), 1);
    // Both directions' offset lines name the function that searched, with its own parameters.
    const std::regex tOffsetLine(
        R"(\| INFO  \| Calculated the offset of Studioclip in Native clip successfully\. )"
        R"(Offset:\d+ ms \| soundalign::SOUNDALIGN_STATUS_E )"
        R"(soundalign::CSoundalign::FindOffsetInternal\(const std::string&, const std::string&, )"
        R"(int32_t&, uint32_t&, uint32_t&, uint32_t&\)\n)");
    const std::string sLog = LogText();
    EXPECT_EQ(std::distance(std::sregex_iterator(sLog.begin(), sLog.end(), tOffsetLine),
                            std::sregex_iterator()),
              2)
        << sLog;
    // native.wav is fingerprinted as the native clip twice and as the studio clip once.
    EXPECT_EQ(CountInLog(" clip are calculated.Length:302 | "
                         "soundalign::SOUNDALIGN_STATUS_E soundalign::CSoundalign::"
                         "CalculateFingerprints(soundalign::FingerprintHandle&, "
                         "soundalign::FingerprintHandle&, const std::string&, "
                         "const std::string&)\n"),
              3);
}

TEST_F(SoundalignEngineTest, RequestsCompleteInPostingOrder) {
    ISoundalignUniquePtr pEngine = MakeEngine();
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    pEngine->SynchronizeVideos(FilePathList{Path("native.wav")}, FilePathList{Path("studio.wav")},
                               [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList&,
                                   const AnalyticsInfoList&) { tDone.Add("sync"); });
    pEngine->GetMediaInfo(Path("native.wav"), [&](SOUNDALIGN_STATUS_E eStatus, const MediaInfo&) {
        tDone.Add("media:" + std::to_string(eStatus));
    });
    pEngine->GetMediaInfo(Path("missing.wav"),
                          [&](SOUNDALIGN_STATUS_E eStatus, const std::string& sJson) {
                              tDone.Add("json:" + std::to_string(eStatus) + ":" + sJson);
                          });
    // The WAV file has no picture: status 8; a missing file: 4 and no text.
    EXPECT_EQ(tDone.WaitFor(3), std::vector<std::string>({"sync", "media:8", "json:4:"}));
}

TEST_F(SoundalignEngineTest, DestructionLetsTheRunningTaskFinishAndDropsQueuedOnes) {
    std::mutex tGateMutex;
    std::condition_variable tGate;
    bool bStarted = false;
    bool bOpen = false;
    ISoundalignUniquePtr pEngine = MakeEngine([&](const SynchronizationProgressInfo_&) {
        std::unique_lock<std::mutex> tLock(tGateMutex);
        bStarted = true;
        tGate.notify_all();
        tGate.wait(tLock, [&] { return bOpen; });
    });
    ASSERT_TRUE(pEngine);
    Recorder tDone;
    pEngine->SynchronizeVideos(
        FilePathList{Path("native.wav")}, FilePathList{Path("studio.wav")},
        [&](SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList& tResults,
            const AnalyticsInfoList&) { tDone.Add("sync:" + std::to_string(tResults.size())); });
    {
        std::unique_lock<std::mutex> tLock(tGateMutex);
        ASSERT_TRUE(tGate.wait_for(tLock, kCallbackTimeout, [&] { return bStarted; }));
    }
    pEngine->GetMediaInfo(Path("native.wav"),
                          [&](SOUNDALIGN_STATUS_E, const MediaInfo&) { tDone.Add("media"); });
    // The running synchronisation is held in its progress callback until the engine is being
    // destroyed, so the media request is still queued when the worker stops.
    std::thread tOpener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard<std::mutex> tLock(tGateMutex);
        bOpen = true;
        tGate.notify_all();
    });
    pEngine.reset();
    tOpener.join();
    EXPECT_EQ(tDone.Events(), std::vector<std::string>({"sync:1"}));
}

TEST_F(SoundalignEngineTest, TaskWhoseWorkThrowsStillCallsBackOnce) {
    struct Case {
        std::function<void()> fnThrow;
        SOUNDALIGN_STATUS_E eExpected;
    };
    const std::vector<Case> tCases = {
        {[] { throw std::runtime_error("progress failed"); }, SOUNDALIGN_STATUS_FAILURE},
        {[] { throw std::bad_alloc(); }, SOUNDALIGN_STATUS_NULL_OBJECT},
    };
    for (const Case& tCase : tCases) {
        ISoundalignUniquePtr pEngine =
            MakeEngine([&](const SynchronizationProgressInfo_&) { tCase.fnThrow(); });
        ASSERT_TRUE(pEngine);
        Recorder tDone;
        pEngine->SynchronizeVideos(std::string(R"([")" + Path("native.wav") + R"("])"),
                                   std::string(R"([")" + Path("studio.wav") + R"("])"),
                                   [&](SOUNDALIGN_STATUS_E eStatus, const std::string& sResults,
                                       const std::string& sAnalytics) {
                                       tDone.Add(std::to_string(eStatus) + ":" + sResults +
                                                 sAnalytics);
                                   });
        tDone.WaitFor(1);
        // Destroying the engine waits for its worker: a second callback would have come by now.
        pEngine.reset();
        EXPECT_EQ(tDone.Events(),
                  std::vector<std::string>({std::to_string(tCase.eExpected) + ":[\n]\n[\n]\n"}));
    }
}

} // namespace
} // namespace soundalign
