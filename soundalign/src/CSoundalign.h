// The engine behind ISoundalign: a Qt object living on its own active-object worker, which runs
// every request as a task and owns the fingerprint calculator.
#pragma once

#include "soundalign/CFingerprintCalculator.h"
#include "soundalign/CJsonDocuments.h"
#include "soundalign/CMediaProbe.h"
#include "soundalign/ISoundalign.h"

#include "postkit/IActiveObject.h"

#include <QObject>

#include <functional>
#include <memory>

namespace soundalign {

class FingerprintPrefetch;

class CSoundalign : public QObject, public ISoundalign {
    Q_OBJECT

public:
    // Constructs and initialises an engine; hands it over only on success.
    static SOUNDALIGN_STATUS_E GetInstance(CSoundalignUniquePtr& pSoundalign,
                                           OnSynchronizationProgress fnProgress);

    ~CSoundalign() override;

    SOUNDALIGN_STATUS_E FindOffset(const std::string& sNativePath, const std::string& sStudioPath,
                                   OnFindOffsetCompleted fnCompleted) override;
    SOUNDALIGN_STATUS_E SynchronizeVideos(const FilePathList& tNativePaths,
                                          const FilePathList& tStudioPaths,
                                          OnSynchronizeVideosCompleted fnCompleted) override;
    SOUNDALIGN_STATUS_E GetMediaInfo(const std::string& sPath,
                                     OnGetMediaInfoCompleted fnCompleted) override;
    SOUNDALIGN_STATUS_E SynchronizeVideos(const std::string& sNativePathsJson,
                                          const std::string& sStudioPathsJson,
                                          OnSynchronizeVideosCompletedJson fnCompleted) override;
    SOUNDALIGN_STATUS_E GetMediaInfo(const std::string& sPath,
                                     OnGetMediaInfoCompletedJson fnCompleted) override;

private:
    explicit CSoundalign(OnSynchronizationProgress fnProgress);

    // Creates the worker, moves this engine onto it and creates the calculator.
    SOUNDALIGN_STATUS_E Initialize();

    // Queues a task on the worker: 0, or 1 when it could not be queued.
    SOUNDALIGN_STATUS_E Post(std::function<void()> fnTask);

    // The task bodies, run on the worker.
    SOUNDALIGN_STATUS_E RunSynchronization(const FilePathList& tNativePaths,
                                           const FilePathList& tStudioPaths,
                                           VideoSynchronizationResultList& tResults,
                                           AnalyticsInfoList& tAnalytics);
    SOUNDALIGN_STATUS_E RunMediaInfo(const std::string& sPath, _MediaInfo& tInfo);

    SOUNDALIGN_STATUS_E SynchronizeVideosInternal(VideoSynchronizationResultList& tResults,
                                                  AnalyticsInfoList& tAnalytics,
                                                  const FilePathList& tNativePaths,
                                                  const FilePathList& tStudioPaths);
    SOUNDALIGN_STATUS_E FindOffsetInternal(const std::string& sNativePath,
                                           const std::string& sStudioPath, int32_t& iOffset,
                                           uint32_t& uiMinimum, uint32_t& uiAverage,
                                           uint32_t& uiWindowLength);
    SOUNDALIGN_STATUS_E CalculateFingerprints(FingerprintHandle& pNative,
                                              FingerprintHandle& pStudio,
                                              const std::string& sNativePath,
                                              const std::string& sStudioPath);
    // One clip's fingerprint: made ahead when the running synchronisation's prefetch has it,
    // else by the calculator.
    SOUNDALIGN_STATUS_E FingerprintClip(FingerprintHandle& pFingerprint, const std::string& sPath);

    postkit::IActiveObjectUniquePtr m_pActiveObject;
    CFingerprintCalculatorUniquePtr m_pFingerprintCalculator;
    SynchronizationProgressInfo_ m_tProgressInfo;
    OnSynchronizationProgress m_fnProgress;
    CMediaProbe m_tMediaProbe;
    CJsonDocuments m_tJsonDocuments;
    // Fingerprints made ahead on other threads, for the length of one synchronisation.
    std::unique_ptr<FingerprintPrefetch> m_pPrefetch;
};

} // namespace soundalign
