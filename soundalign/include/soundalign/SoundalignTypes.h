// Status codes, records, list types and callbacks shared by the sound-alignment engine, its
// fingerprint calculator and its callers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace soundalign {

// The status of every engine operation and callback. Values 2 and 10 are not used.
typedef enum _SOUNDALIGN_STATUS_E {
    SOUNDALIGN_STATUS_SUCCESS = 0,
    // General failure: worker, fingerprinter context or request posting.
    SOUNDALIGN_STATUS_FAILURE = 1,
    // An object could not be allocated or was null.
    SOUNDALIGN_STATUS_NULL_OBJECT = 3,
    SOUNDALIGN_STATUS_FILE_NOT_FOUND = 4,
    // The file could not be opened as media.
    SOUNDALIGN_STATUS_OPEN_FAILED = 5,
    // Reading or decoding the audio failed.
    SOUNDALIGN_STATUS_READ_FAILED = 6,
    SOUNDALIGN_STATUS_NO_STREAM_INFO = 7,
    // No audio stream or no video stream.
    SOUNDALIGN_STATUS_NO_STREAM = 8,
    SOUNDALIGN_STATUS_FINGERPRINT_START_FAILED = 9,
    SOUNDALIGN_STATUS_FINGERPRINT_FINISH_FAILED = 11,
    SOUNDALIGN_STATUS_RAW_FINGERPRINT_FAILED = 12,
    SOUNDALIGN_STATUS_FINGERPRINT_EMPTY = 13,
    // No match: the best score is 1000 or more.
    SOUNDALIGN_STATUS_NO_MATCH = 14,
    // A fingerprint searched in (or slid over it) is shorter than the 150-item window.
    SOUNDALIGN_STATUS_HAYSTACK_TOO_SHORT = 15,
} SOUNDALIGN_STATUS_E;

// Progress of one synchronisation: pairs in all, pairs done.
struct SynchronizationProgressInfo_ {
    uint32_t uiTotalSyncRequests = 0;
    uint32_t uiCompletedSyncRequests = 0;
};

// One matching pair: the offset is positive when the studio clip starts inside the native clip,
// negative when the native clip starts inside the studio clip.
struct _VideoSynchronizationResult {
    std::string sFilePathNativeClip;
    std::string sFilePathStudioClip;
    int32_t iOffsetInMillis = 0;
};

// The search figures of one pair, matching or not.
struct _AnalyticsInfo {
    std::string sFilePathStudioClip;
    std::string sFilePathNativeClip;
    uint32_t uiMaxLengthToMatch = 0;
    uint32_t uiMinBitErrorCount = 0;
    uint32_t uiAverageBitErrorCount = 0;
    bool bIsMatchFound = false;
};

// Media information of one file; zero or empty until filled.
typedef struct _MediaInfo {
    uint32_t uiDurationInMillis = 0;
    int64_t i64FileSizeInBytes = 0;
    int32_t iVideoWidth = 0;
    int32_t iVideoHeight = 0;
    double dFrameRateInFps = 0.0;
    int32_t iAudioChannels = 0;
    int32_t iAudioSamplingRateInHz = 0;
    std::string sTimeCode;
    std::string sContainerName;
    std::string sVideoCodecName;
    std::string sAudioCodecName;
} MediaInfo;

using FilePathList = std::vector<std::string>;
using VideoSynchronizationResultList = std::vector<_VideoSynchronizationResult>;
using AnalyticsInfoList = std::vector<_AnalyticsInfo>;

class ISoundalign;
class CSoundalign;
using ISoundalignUniquePtr = std::unique_ptr<ISoundalign>;
using CSoundalignUniquePtr = std::unique_ptr<CSoundalign>;

using OnSynchronizationProgress = std::function<void(const SynchronizationProgressInfo_&)>;
using OnFindOffsetCompleted = std::function<void(SOUNDALIGN_STATUS_E, int32_t)>;
using OnGetMediaInfoCompleted = std::function<void(SOUNDALIGN_STATUS_E, const _MediaInfo&)>;
using OnGetMediaInfoCompletedJson = std::function<void(SOUNDALIGN_STATUS_E, const std::string&)>;
using OnSynchronizeVideosCompleted = std::function<void(
    SOUNDALIGN_STATUS_E, const VideoSynchronizationResultList&, const AnalyticsInfoList&)>;
using OnSynchronizeVideosCompletedJson =
    std::function<void(SOUNDALIGN_STATUS_E, const std::string&, const std::string&)>;

} // namespace soundalign
