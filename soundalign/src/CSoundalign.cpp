/*
 * Implements the public soundalign interface. Each request copies its arguments into a task, posts
 * it to a single named worker and returns at once with whether the task was queued; the result
 * arrives later through the caller's callback, called from the task. Tasks share the fingerprint
 * calculator, the JSON converter, the media probe, the progress record and, during a
 * synchronisation, the prefetch. A synchronisation tries every native clip against every studio
 * clip, fingerprints each file through the prefetch, searches in both directions and reports
 * progress after each pair. Exceptions in the work are turned into statuses, so the worker's event
 * loop keeps running.
 */
#include "CSoundalign.h"

#include "FingerprintPrefetch.h"

#include "postkit/Logger.h"

#include <QElapsedTimer>

#include <new>

namespace soundalign {
namespace {

using postkit::LOG_LEVEL_DEBUG;
using postkit::LOG_LEVEL_ERROR;
using postkit::LOG_LEVEL_INFO;

constexpr const char* kSoundalignVersion = "0.0.6";
constexpr const char* kWorkerName = "SoundalignAO";
// ProcessMethod's last argument is not used by these tasks, so -1 is passed for it.
constexpr int kUnusedRequestArgument = -1;

// QElapsedTimer::elapsed is in milliseconds; 1500 gives 1.5 seconds.
double ElapsedSeconds(const QElapsedTimer& tTimer) {
    return static_cast<double>(tTimer.elapsed()) / 1000.0;
}

// Runs a task's work so that an exception never leaves the worker's event loop: the task still
// calls its callback once, with 3 when memory ran out and 1 for any other failure.
template <typename Work>
SOUNDALIGN_STATUS_E CatchTaskFailure(Work fnWork) noexcept {
    try {
        // The work's own status passes through unchanged, failures included; only an exception is
        // mapped to a status.
        return fnWork();
    } catch (const std::bad_alloc&) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign task ran out of memory.");
        return SOUNDALIGN_STATUS_NULL_OBJECT;
    } catch (const std::exception& tError) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign task failed:%s", tError.what());
    } catch (...) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign task failed.");
    }
    return SOUNDALIGN_STATUS_FAILURE;
}

// Calls a caller's callback from a task; what it throws stays out of the event loop.
template <typename Callback, typename... Arguments>
void CallBack(const Callback& fnCallback, Arguments&&... tArguments) noexcept {
    try {
        fnCallback(std::forward<Arguments>(tArguments)...);
    } catch (...) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign callback failed.");
    }
}

// Ends a synchronisation's prefetch however the pair loop leaves, so that no lane outlives it.
struct PrefetchRelease {
    std::unique_ptr<FingerprintPrefetch>& rpPrefetch;
    // Resetting the member itself, not a copy, leaves m_pPrefetch null, so FingerprintClip in
    // later single FindOffset tasks goes straight to the calculator.
    ~PrefetchRelease() { rpPrefetch.reset(); }
};

} // namespace

// The logger is created first, at debug level, so every step of construction is logged to
// sLogPath; pSoundalign is set only on success.
SOUNDALIGN_STATUS_E ISoundalign::GetInstance(ISoundalignUniquePtr& pSoundalign,
                                             const std::string& sLogPath,
                                             OnSynchronizationProgress fnProgress) {
    postkit::ILogger::CreateInstance(sLogPath, LOG_LEVEL_DEBUG);
    CSoundalignUniquePtr pCreated;
    const SOUNDALIGN_STATUS_E eStatus = CSoundalign::GetInstance(pCreated, std::move(fnProgress));
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign get instance failed.%d", eStatus);
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Soundalign get instance succeeded.");
    POSTKIT_LOG(LOG_LEVEL_INFO, "Soundalign version:%s", kSoundalignVersion);
    pSoundalign = std::move(pCreated);
    return SOUNDALIGN_STATUS_SUCCESS;
}

// Single-library builds report a failed allocation as NULL_OBJECT; other builds let std::bad_alloc
// from new reach the caller.
SOUNDALIGN_STATUS_E CSoundalign::GetInstance(CSoundalignUniquePtr& pSoundalign,
                                             OnSynchronizationProgress fnProgress) {
#ifdef SOUNDALIGN_SINGLE_LIBRARY
    CSoundalignUniquePtr pCreated(new (std::nothrow) CSoundalign(std::move(fnProgress)));
    if (!pCreated) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign construction failed.");
        return SOUNDALIGN_STATUS_NULL_OBJECT;
    }
#else
    CSoundalignUniquePtr pCreated(new CSoundalign(std::move(fnProgress)));
#endif
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Soundalign construction succeeded.");
    // On failure pCreated is destroyed here and the caller's pointer keeps its old value.
    const SOUNDALIGN_STATUS_E eStatus = pCreated->Initialize();
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Soundalign initialization failed.%d", eStatus);
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Soundalign initilization succeeded.");
    pSoundalign = std::move(pCreated);
    return SOUNDALIGN_STATUS_SUCCESS;
}

CSoundalign::CSoundalign(OnSynchronizationProgress fnProgress)
    : m_tProgressInfo(), m_fnProgress(std::move(fnProgress)) {}

CSoundalign::~CSoundalign() {
    // Tasks use the calculator and the callbacks: the worker ends before they go.
    if (m_pActiveObject) {
        m_pActiveObject->Stop();
    }
    m_pActiveObject.reset();
    m_pFingerprintCalculator.reset();
    m_fnProgress = nullptr;
}

// The worker and the calculator are moved into the members only after all three steps succeed. A
// failed Initialize therefore leaves both members empty, and GetInstance discards that object
// before Post, which dereferences m_pActiveObject, can be reached.
SOUNDALIGN_STATUS_E CSoundalign::Initialize() {
    postkit::IActiveObjectUniquePtr pActiveObject;
    if (postkit::IActiveObject::GetInstance(pActiveObject, kWorkerName) != 0) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Active object getinstance failed.");
        return SOUNDALIGN_STATUS_FAILURE;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Active object getinstance succeded.");

    // Registers this object with the worker before the calculator exists; if getting the
    // calculator fails, the local worker is destroyed on return.
    if (pActiveObject->AddObject(this) != 0) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Add object to active object failed.");
        return SOUNDALIGN_STATUS_FAILURE;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Add object to active object succeded.");

    CFingerprintCalculatorUniquePtr pCalculator;
    const SOUNDALIGN_STATUS_E eStatus = CFingerprintCalculator::GetInstance(pCalculator);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprinter get instance failed.");
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Fingerprinter get instance succeeded.");
    m_pActiveObject = std::move(pActiveObject);
    m_pFingerprintCalculator = std::move(pCalculator);
    return SOUNDALIGN_STATUS_SUCCESS;
}

// SUCCESS here only means the task was queued, that is, ProcessMethod returned 0; the task's own
// outcome goes to its callback.
SOUNDALIGN_STATUS_E CSoundalign::Post(std::function<void()> fnTask) {
    const int iPosted = m_pActiveObject->ProcessMethod(fnTask, postkit::ACTIVE_REQ_PRIORITY_NORMAL,
                                                       kUnusedRequestArgument);
    return iPosted == 0 ? SOUNDALIGN_STATUS_SUCCESS : SOUNDALIGN_STATUS_FAILURE;
}

SOUNDALIGN_STATUS_E CSoundalign::FindOffset(const std::string& sNativePath,
                                            const std::string& sStudioPath,
                                            OnFindOffsetCompleted fnCompleted) {
    // The paths and the callback are captured by value, so they outlive the caller's arguments.
    // this is captured as a raw pointer, so the object must outlive the task, and the destructor
    // stops the worker before anything else.
    return Post([this, sNativePath, sStudioPath, fnCompleted] {
        // Left at 0 when no match is found; the match scores are computed but not passed to this
        // callback.
        int32_t iOffset = 0;
        const SOUNDALIGN_STATUS_E eStatus = CatchTaskFailure([&] {
            uint32_t uiMinimum = 0;
            uint32_t uiAverage = 0;
            uint32_t uiWindowLength = 0;
            const SOUNDALIGN_STATUS_E eFound = FindOffsetInternal(
                sNativePath, sStudioPath, iOffset, uiMinimum, uiAverage, uiWindowLength);
            if (eFound != SOUNDALIGN_STATUS_SUCCESS) {
                POSTKIT_LOG(LOG_LEVEL_ERROR, "FindOffsetInternal failed.");
            }
            return eFound;
        });
        CallBack(fnCompleted, eStatus, iOffset);
    });
}

SOUNDALIGN_STATUS_E CSoundalign::SynchronizeVideos(const FilePathList& tNativePaths,
                                                   const FilePathList& tStudioPaths,
                                                   OnSynchronizeVideosCompleted fnCompleted) {
    return Post([this, tNativePaths, tStudioPaths, fnCompleted] {
        VideoSynchronizationResultList tResults;
        AnalyticsInfoList tAnalytics;
        const SOUNDALIGN_STATUS_E eStatus =
            RunSynchronization(tNativePaths, tStudioPaths, tResults, tAnalytics);
        CallBack(fnCompleted, eStatus, tResults, tAnalytics);
    });
}

// The JSON is parsed on the caller's thread before the task is posted. A malformed list parses as
// empty, so the synchronisation runs no pairs and succeeds with empty arrays.
SOUNDALIGN_STATUS_E CSoundalign::SynchronizeVideos(const std::string& sNativePathsJson,
                                                   const std::string& sStudioPathsJson,
                                                   OnSynchronizeVideosCompletedJson fnCompleted) {
    const FilePathList tNativePaths = m_tJsonDocuments.GetFilePathListFromJson(sNativePathsJson);
    const FilePathList tStudioPaths = m_tJsonDocuments.GetFilePathListFromJson(sStudioPathsJson);
    return Post([this, tNativePaths, tStudioPaths, fnCompleted] {
        VideoSynchronizationResultList tResults;
        AnalyticsInfoList tAnalytics;
        SOUNDALIGN_STATUS_E eStatus =
            RunSynchronization(tNativePaths, tStudioPaths, tResults, tAnalytics);
        std::string sResultsJson;
        std::string sAnalyticsJson;
        // Conversion runs even after a failed synchronisation, on the cleared lists, so the
        // callback then gets JSON for empty lists.
        const SOUNDALIGN_STATUS_E eWritten = CatchTaskFailure([&] {
            sResultsJson = m_tJsonDocuments.GetJson(tResults);
            sAnalyticsJson = m_tJsonDocuments.GetJson(tAnalytics);
            return SOUNDALIGN_STATUS_SUCCESS;
        });
        // A synchronisation failure keeps its own status; a failed conversion is reported only
        // when the synchronisation itself succeeded.
        if (eStatus == SOUNDALIGN_STATUS_SUCCESS) {
            eStatus = eWritten;
        }
        CallBack(fnCompleted, eStatus, sResultsJson, sAnalyticsJson);
    });
}

SOUNDALIGN_STATUS_E CSoundalign::GetMediaInfo(const std::string& sPath,
                                              OnGetMediaInfoCompleted fnCompleted) {
    return Post([this, sPath, fnCompleted] {
        _MediaInfo tInfo;
        const SOUNDALIGN_STATUS_E eStatus = RunMediaInfo(sPath, tInfo);
        CallBack(fnCompleted, eStatus, tInfo);
    });
}

SOUNDALIGN_STATUS_E CSoundalign::GetMediaInfo(const std::string& sPath,
                                              OnGetMediaInfoCompletedJson fnCompleted) {
    return Post([this, sPath, fnCompleted] {
        _MediaInfo tInfo;
        std::string sJson;
        SOUNDALIGN_STATUS_E eStatus = RunMediaInfo(sPath, tInfo);
        // On failure the callback gets an empty string rather than JSON built from a partly filled
        // MediaInfo.
        if (eStatus == SOUNDALIGN_STATUS_SUCCESS) {
            eStatus = CatchTaskFailure([&] {
                sJson = m_tJsonDocuments.GetJson(tInfo);
                return SOUNDALIGN_STATUS_SUCCESS;
            });
        }
        CallBack(fnCompleted, eStatus, sJson);
    });
}

SOUNDALIGN_STATUS_E CSoundalign::RunSynchronization(const FilePathList& tNativePaths,
                                                    const FilePathList& tStudioPaths,
                                                    VideoSynchronizationResultList& tResults,
                                                    AnalyticsInfoList& tAnalytics) {
    // The progress record starts from zero for every synchronisation, failed ones included.
    m_tProgressInfo = SynchronizationProgressInfo_();
    const SOUNDALIGN_STATUS_E eStatus = CatchTaskFailure([&] {
        return SynchronizeVideosInternal(tResults, tAnalytics, tNativePaths, tStudioPaths);
    });
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        // A synchronisation cut short reports nothing rather than a part of its pairs.
        tResults.clear();
        tAnalytics.clear();
    }
    return eStatus;
}

SOUNDALIGN_STATUS_E CSoundalign::RunMediaInfo(const std::string& sPath, _MediaInfo& tInfo) {
    const SOUNDALIGN_STATUS_E eStatus =
        CatchTaskFailure([&] { return m_tMediaProbe.GetMediaInfoInternal(sPath, tInfo); });
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Failed to get media info.");
    }
    return eStatus;
}

SOUNDALIGN_STATUS_E CSoundalign::SynchronizeVideosInternal(VideoSynchronizationResultList& tResults,
                                                           AnalyticsInfoList& tAnalytics,
                                                           const FilePathList& tNativePaths,
                                                           const FilePathList& tStudioPaths) {
    QElapsedTimer tTimer;
    tTimer.start();
    // One request per native-studio pair: 2 native and 3 studio paths give 6.
    m_tProgressInfo.uiTotalSyncRequests =
        static_cast<uint32_t>(tNativePaths.size() * tStudioPaths.size());
    // Decoding is most of a synchronisation: the files are fingerprinted on every core while the
    // pairs below are matched in their order as their fingerprints become ready.
    // Held for this synchronisation only: the pair loop's steps take what it made ahead.
    m_pPrefetch = std::make_unique<FingerprintPrefetch>(*m_pFingerprintCalculator, tNativePaths,
                                                        tStudioPaths);
    const PrefetchRelease tRelease{m_pPrefetch};
    // Native paths form the outer loop, so results and analytics list each native clip against all
    // studio clips in order.
    for (const std::string& sNativePath : tNativePaths) {
        for (const std::string& sStudioPath : tStudioPaths) {
            _AnalyticsInfo tPair;
            tPair.sFilePathStudioClip = sStudioPath;
            tPair.sFilePathNativeClip = sNativePath;
            int32_t iOffset = 0;
            const SOUNDALIGN_STATUS_E eStatus =
                FindOffsetInternal(sNativePath, sStudioPath, iOffset, tPair.uiMinBitErrorCount,
                                   tPair.uiAverageBitErrorCount, tPair.uiMaxLengthToMatch);
            // A pair without a match, for any reason, does not fail the whole run. It still gets
            // an analytics entry, without bIsMatchFound being set, and the loop goes on.
            if (eStatus == SOUNDALIGN_STATUS_SUCCESS) {
                POSTKIT_LOG(LOG_LEVEL_INFO, "Match found:%s,%s,%d", sNativePath.c_str(),
                            sStudioPath.c_str(), iOffset);
                tResults.push_back({sNativePath, sStudioPath, iOffset});
                tPair.bIsMatchFound = true;
            }
            tAnalytics.push_back(std::move(tPair));
            ++m_tProgressInfo.uiCompletedSyncRequests;
            // Called directly, not through CallBack, so anything it throws reaches
            // RunSynchronization's catch, which ends the run and clears the results.
            m_fnProgress(m_tProgressInfo);
        }
    }
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "[profiling] Total time taken for synchronizing all files:%f Seconds",
                ElapsedSeconds(tTimer));
    // Returns SUCCESS whenever the loop completes, even if no pair matched.
    return SOUNDALIGN_STATUS_SUCCESS;
}

// Fingerprints both clips, then searches for the studio clip in the native one; if that gives
// anything but SUCCESS, it searches for the native clip in the studio one. The score outputs hold
// the values from the last search made, and iOffset stays 0 unless a search succeeds.
SOUNDALIGN_STATUS_E CSoundalign::FindOffsetInternal(const std::string& sNativePath,
                                                    const std::string& sStudioPath,
                                                    int32_t& iOffset, uint32_t& uiMinimum,
                                                    uint32_t& uiAverage, uint32_t& uiWindowLength) {
    QElapsedTimer tTimer;
    SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_SUCCESS;
    iOffset = 0;
    // Shared handles, not references into the cache: fingerprinting the studio clip may replace
    // the cache entry the native clip's fingerprint came from.
    FingerprintHandle pNative;
    FingerprintHandle pStudio;
    eStatus = CalculateFingerprints(pNative, pStudio, sNativePath, sStudioPath);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Failed to calculate fingerprints.");
    } else {
        tTimer.start();
        // The studio clip is looked for in the native clip first, then the other way round; an
        // offset found the second way counts backwards.
        uint32_t uiFound = 0;
        bool bBackwards = false;
        eStatus = m_pFingerprintCalculator->FindOffset(uiFound, *pNative, *pStudio, uiMinimum,
                                                       uiAverage, uiWindowLength);
        if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
            // Any failure of the first search, HAYSTACK_TOO_SHORT included, leads to the reverse
            // search.
            bBackwards = true;
            eStatus = m_pFingerprintCalculator->FindOffset(uiFound, *pStudio, *pNative, uiMinimum,
                                                           uiAverage, uiWindowLength);
        }
        if (eStatus == SOUNDALIGN_STATUS_SUCCESS) {
            POSTKIT_LOG(LOG_LEVEL_INFO,
                        "Calculated the offset of Studioclip in Native clip successfully. "
                        "Offset:%d ms",
                        static_cast<int32_t>(uiFound));
            // For example, if the reverse search finds the native clip 1500 ms into the studio
            // clip, iOffset is -1500.
            iOffset = bBackwards ? -static_cast<int32_t>(uiFound) : static_cast<int32_t>(uiFound);
        } else {
            POSTKIT_LOG(LOG_LEVEL_ERROR,
                        "Failed to find a match in the audio of Native(%s) and Studio(%s) "
                        "clips.",
                        sNativePath.c_str(), sStudioPath.c_str());
        }
    }
    POSTKIT_LOG(LOG_LEVEL_INFO, "[profiling] Time taken for matching the fingerprints:%f Seconds",
                tTimer.isValid() ? ElapsedSeconds(tTimer) : 0.0);
    return eStatus;
}

SOUNDALIGN_STATUS_E CSoundalign::CalculateFingerprints(FingerprintHandle& pNative,
                                                       FingerprintHandle& pStudio,
                                                       const std::string& sNativePath,
                                                       const std::string& sStudioPath) {
    // The calculator hands out the fingerprints it caches: nothing is copied per pair.
    SOUNDALIGN_STATUS_E eStatus = FingerprintClip(pNative, sNativePath);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprints for native clip could not be calculated.%s",
                    sNativePath.c_str());
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Fingerprints for native clip are calculated.Length:%d",
                static_cast<int>(pNative->size()));

    eStatus = FingerprintClip(pStudio, sStudioPath);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprints for studio clip could not be calculated.%s",
                    sStudioPath.c_str());
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Fingerprints for studio clip are calculated.Length:%d",
                static_cast<int>(pStudio->size()));
    return SOUNDALIGN_STATUS_SUCCESS;
}

SOUNDALIGN_STATUS_E CSoundalign::FingerprintClip(FingerprintHandle& pFingerprint,
                                                 const std::string& sPath) {
    // m_pPrefetch is set only inside SynchronizeVideosInternal, so standalone FindOffset requests
    // take the calculator path.
    if (m_pPrefetch) {
        return m_pPrefetch->Fingerprint(sPath, pFingerprint);
    }
    // 0 is passed for both the start and the length.
    return m_pFingerprintCalculator->CalculateFingerprints(pFingerprint, sPath, 0, 0);
}

} // namespace soundalign
