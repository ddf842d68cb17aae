/*
 * Turns an audio file into a list of raw Chromaprint fingerprint items, and matches two such lists
 * to find the time offset of one inside the other. CalculateFingerprints first checks that the
 * path is a regular file and tries the shared fingerprint cache. On a miss it opens the audio
 * reader at the context's channel count and sample rate, feeds every decoded block to the
 * Chromaprint context, finishes it, copies out the raw items and caches them under the file's
 * modification time. The context and the reader are per-object state reused for each file, so one
 * object fingerprints one file at a time; MakeSibling gives another object that shares only the
 * cache. FindOffset scores the haystack with ScoreWindowPositions, rejects scores at or above
 * kMatchThreshold and converts the best index into milliseconds using the context's item duration.
 */
#include "soundalign/CFingerprintCalculator.h"

#include "FingerprintCache.h"
#include "LocalMediaInput.h"
#include "OffsetSearch.h"

#include "postkit/Logger.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>

#include <chromaprint.h>

#include <new>
#include <utility>

namespace soundalign {

using postkit::LOG_LEVEL_DEBUG;
using postkit::LOG_LEVEL_ERROR;
using postkit::LOG_LEVEL_INFO;
using postkit::LOG_LEVEL_WARN;

namespace {

// Algorithm value 4: the fingerprints the matcher's thresholds and offsets are made for.
constexpr ChromaprintAlgorithm kFingerprintAlgorithm = CHROMAPRINT_ALGORITHM_TEST5;

// Converts nanoseconds to milliseconds as a double, so sub-millisecond reads and feeds still add
// up in the profiling totals; 2500000 ns gives 2.5.
double ElapsedMs(const QElapsedTimer& tTimer) {
    return static_cast<double>(tTimer.nsecsElapsed()) / 1000000.0;
}

// Releases a buffer that the fingerprinter handed out.
struct ChromaprintBufferReleaser {
    // Serves as the deleter of the unique_ptr in GetFingerprints, so the raw buffer goes back
    // through chromaprint_dealloc on every return path, the failure returns included.
    void operator()(uint32_t* pBuffer) const { chromaprint_dealloc(pBuffer); }
};

} // namespace

// Default construction makes a fresh cache of its own; the Chromaprint context is only created
// later by Initialize, which GetInstance calls.
CFingerprintCalculator::CFingerprintCalculator()
    : m_pFingerprintCache(std::make_shared<FingerprintCache>()) {
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Constructor called.%x",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

// Takes an existing cache so several calculators can share one; no context is created here, and
// MakeSibling sets it right after.
CFingerprintCalculator::CFingerprintCalculator(std::shared_ptr<FingerprintCache> pCache)
    : m_pFingerprintCache(std::move(pCache)) {}

// The context is owned by this object alone; Initialize and MakeSibling are the places that create
// it.
CFingerprintCalculator::~CFingerprintCalculator() {
    if (m_pChromaprintContext != nullptr) {
        chromaprint_free(m_pChromaprintContext);
    }
}

// The object is handed to rpCalculator only after Initialize succeeds. On any failure rpCalculator
// keeps its old value and the half-made object is destroyed with pCalculator.
SOUNDALIGN_STATUS_E
CFingerprintCalculator::GetInstance(CFingerprintCalculatorUniquePtr& rpCalculator) {
    // An allocation failure is reported as a status: callers sit behind a C interface.
    CFingerprintCalculatorUniquePtr pCalculator(new (std::nothrow) CFingerprintCalculator());
    if (!pCalculator) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprint calculator construction failed.");
        return SOUNDALIGN_STATUS_NULL_OBJECT;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Fingerprint calculator construction succeeded.");
    const SOUNDALIGN_STATUS_E eStatus = pCalculator->Initialize();
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprint calculator could not be initialized.");
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "Fingerprintcalculator initialized successfully.");
    rpCalculator = std::move(pCalculator);
    return SOUNDALIGN_STATUS_SUCCESS;
}

// The new context is made before the old one is freed, so a failed call leaves any earlier context
// in place and usable.
SOUNDALIGN_STATUS_E CFingerprintCalculator::Initialize() {
    ChromaprintContext* pContext = chromaprint_new(kFingerprintAlgorithm);
    if (pContext == nullptr) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Could not create chromaprint context.");
        return SOUNDALIGN_STATUS_FAILURE;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO, "Successfully created chromaprint context.");
    if (m_pChromaprintContext != nullptr) {
        chromaprint_free(m_pChromaprintContext);
    }
    m_pChromaprintContext = pContext;
    return SOUNDALIGN_STATUS_SUCCESS;
}

// The sibling shares this object's cache but has its own context and audio reader, so the two can
// fingerprint different files at once. It returns null when either the allocation or the context
// creation fails.
CFingerprintCalculatorUniquePtr CFingerprintCalculator::MakeSibling() const {
    CFingerprintCalculatorUniquePtr pSibling(new (std::nothrow)
                                                 CFingerprintCalculator(m_pFingerprintCache));
    if (pSibling) {
        pSibling->m_pChromaprintContext = chromaprint_new(kFingerprintAlgorithm);
        // Siblings fingerprint side by side on a pool: the processors are theirs already.
        pSibling->m_tAudioReader.SetConvertBesideDecoding(false);
        // A failed chromaprint_new drops the whole sibling, so a returned sibling always has a
        // context.
        if (pSibling->m_pChromaprintContext == nullptr) {
            pSibling.reset();
        }
    }
    return pSibling;
}

// Gives rpOut a shared, read-only fingerprint list for the file. It comes from the cache when the
// stored modification time still matches, and otherwise from decoding; uiStartMs and uiLengthMs
// are passed through to the reader's Open. Once the reader has been opened, it is closed on every
// path.
SOUNDALIGN_STATUS_E CFingerprintCalculator::CalculateFingerprints(FingerprintHandle& rpOut,
                                                                  const std::string& sPath,
                                                                  uint32_t uiStartMs,
                                                                  uint32_t uiLengthMs) {
    // Cleared first, so a caller sees a null handle on every failure return.
    rpOut.reset();
    // Directories, devices and missing paths all end here as FILE_NOT_FOUND, since only a regular
    // file passes.
    if (!DoesFileExist(sPath)) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "File does not exist. %s", sPath.c_str());
        return SOUNDALIGN_STATUS_FILE_NOT_FOUND;
    }
    if (GetFingerprintsFromCache(rpOut, sPath) == SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_INFO, "Fingerprints found in the cache. Using the same.");
        return SOUNDALIGN_STATUS_SUCCESS;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "Fingerprints could not be found in the cache. Going to calculate.");
    POSTKIT_LOG(LOG_LEVEL_INFO, "[profiling] Fingerprinting is being done for file:%s",
                sPath.c_str());
    QElapsedTimer tTimer;
    tTimer.start();
    // Read before decoding: a file rewritten while it is decoded must not be cached under the
    // new time with the old audio.
    const int64_t i64ModifiedBefore = GetLastModifiedTime(sPath);

    SOUNDALIGN_STATUS_E eStatus = PrepareForFingerprintCalculation(sPath, uiStartMs, uiLengthMs);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "PrepareForFingerprintCalculation failed.");
        m_tAudioReader.Close();
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "PrepareForFingerprintCalculation succeeded.");
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "[profiling] Preparation for fingerprint calculation took:%f Seconds",
                ElapsedMs(tTimer) / 1000.0);

    eStatus = PerformFingerprinting();
    // Decode skips are reported only once the reader has reached its end, not when reading stopped
    // early.
    if (m_tAudioReader.IsFinished()) {
        const chromaprint::FFmpegAudioReader::DecodeSkips& tSkips = m_tAudioReader.GetDecodeSkips();
        if (tSkips.uiPackets > 0) {
            POSTKIT_LOG(LOG_LEVEL_WARN,
                        "Skipped %llu audio packets that could not be decoded%s.Error:%s,File:%s",
                        static_cast<unsigned long long>(tSkips.uiPackets),
                        tSkips.bEndedReading ? ", the last of them ending the audio" : "",
                        tSkips.sFirstError.c_str(), sPath.c_str());
        }
    }
    // Closed before the status is checked, so a failed run does not keep the file open into the
    // next call.
    m_tAudioReader.Close();
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "PerformFingerprinting failed.");
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_DEBUG, "PerformFingerprinting succeeded.");
    tTimer.restart();

    FingerprintList tItems;
    eStatus = GetFingerprints(tItems);
    if (eStatus != SOUNDALIGN_STATUS_SUCCESS) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Failed to get fingerprints.");
        return eStatus;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO, "[profiling] Time taken for GetFingerprints :%f Seconds",
                ElapsedMs(tTimer) / 1000.0);

    rpOut = std::make_shared<const FingerprintList>(std::move(tItems));
    // Compares with the time read before decoding. If the file changed in between, the fresh
    // fingerprints are still returned but not stored, so the next call decodes again instead of
    // trusting a mismatched entry.
    if (GetLastModifiedTime(sPath) != i64ModifiedBefore) {
        POSTKIT_LOG(LOG_LEVEL_INFO,
                    "File changed while it was fingerprinted. Not caching fingerprints for %s",
                    sPath.c_str());
        return SOUNDALIGN_STATUS_SUCCESS;
    }
    // The entry keeps the earlier time, so any later write to the file makes
    // GetFingerprintsFromCache drop it.
    m_pFingerprintCache->Store(sPath, _FingerprintInfo{i64ModifiedBefore, rpOut});
    return SOUNDALIGN_STATUS_SUCCESS;
}

// Only asks whether an entry exists; unlike GetFingerprintsFromCache it does not compare
// modification times, so a stale entry also counts.
bool CFingerprintCalculator::HasCachedFingerprint(const std::string& sPath) const {
    return m_pFingerprintCache->Find(sPath).has_value();
}

void CFingerprintCalculator::ForgetCachedFingerprint(const std::string& sPath,
                                                     const FingerprintHandle& pFingerprint) {
    // Hands the path together with the handle to the cache's EraseIfHolds; nothing is decoded or
    // checked here.
    m_pFingerprintCache->EraseIfHolds(sPath, pFingerprint);
}

bool CFingerprintCalculator::DoesFileExist(const std::string& sPath) const {
    return KindOfLocalPath(sPath) == LocalPathKind::RegularFile;
}

// Returns SUCCESS with the cached handle only when the stored time equals the file's current time.
// A stale entry is erased, so the recalculation in CalculateFingerprints stores a fresh one.
SOUNDALIGN_STATUS_E CFingerprintCalculator::GetFingerprintsFromCache(FingerprintHandle& rpOut,
                                                                     const std::string& sPath) {
    const std::optional<_FingerprintInfo> tEntry = m_pFingerprintCache->Find(sPath);
    if (!tEntry) {
        POSTKIT_LOG(LOG_LEVEL_INFO, "Fingerprints are not found in the cache for:%s",
                    sPath.c_str());
        return SOUNDALIGN_STATUS_FAILURE;
    }
    if (tEntry->i64LastModifiedTime == GetLastModifiedTime(sPath)) {
        POSTKIT_LOG(LOG_LEVEL_INFO, "Fingerprints can be used from cache for %s", sPath.c_str());
        rpOut = tEntry->pFingerprints;
        return SOUNDALIGN_STATUS_SUCCESS;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "Fingerprints cache has to be updated. So recalculate the fimgerprints for %s",
                sPath.c_str());
    m_pFingerprintCache->Erase(sPath);
    return SOUNDALIGN_STATUS_FAILURE;
}

SOUNDALIGN_STATUS_E
CFingerprintCalculator::PrepareForFingerprintCalculation(const std::string& sPath,
                                                         uint32_t uiStartMs, uint32_t uiLengthMs) {
    // The reader is told to convert to exactly the channel count and rate the context expects, so
    // the samples fed later need no further conversion, and chromaprint_start is given the same
    // values.
    const int iChannels = chromaprint_get_num_channels(m_pChromaprintContext);
    const int iSampleRate = chromaprint_get_sample_rate(m_pChromaprintContext);
    m_tAudioReader.SetOutputChannels(iChannels);
    m_tAudioReader.SetOutputSampleRate(iSampleRate);
    // The context is started only after the file opened, so an open failure leaves the context
    // unstarted.
    if (!m_tAudioReader.Open(sPath, uiStartMs, uiLengthMs)) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Failed to open input file.Error:%s,File:%s",
                    m_tAudioReader.GetError().c_str(), sPath.c_str());
        return SOUNDALIGN_STATUS_OPEN_FAILED;
    }
    // A start failure returns with the reader still open; CalculateFingerprints closes it.
    if (!chromaprint_start(m_pChromaprintContext, iSampleRate, iChannels)) {
        POSTKIT_LOG(LOG_LEVEL_ERROR,
                    "chromaprint_start has failed. InputChannels:%d,InputSamplingRate:%d",
                    iChannels, iSampleRate);
        return SOUNDALIGN_STATUS_FINGERPRINT_START_FAILED;
    }
    return SOUNDALIGN_STATUS_SUCCESS;
}

// Pulls decoded blocks until the reader reports its end, feeds each one to the context, then
// finishes the context. Returns READ_FAILED when a read fails or the stop flag is raised,
// FINGERPRINT_FINISH_FAILED when a feed or the finish fails, and SUCCESS otherwise; the read and
// feed times are summed only for the log.
SOUNDALIGN_STATUS_E CFingerprintCalculator::PerformFingerprinting() {
    const int iChannels = m_tAudioReader.GetOutputChannels();
    double dReadMs = 0.0;
    double dFingerprintMs = 0.0;
    bool bReadFailed = false;
    bool bFeedFailed = false;
    QElapsedTimer tReadTimer;
    QElapsedTimer tFingerprintTimer;

    while (!m_tAudioReader.IsFinished()) {
        // m_pStop is checked for null first. When it is set and raised, the loop ends as a read
        // failure, so the context is not finished and the caller gets READ_FAILED.
        if (m_pStop != nullptr && m_pStop->load(std::memory_order_relaxed)) {
            bReadFailed = true;
            break;
        }
        const int16_t* pData = nullptr;
        size_t uiFrames = 0;
        tReadTimer.start();
        if (!m_tAudioReader.Read(&pData, &uiFrames)) {
            POSTKIT_LOG(LOG_LEVEL_ERROR, "Read failed.Error:%s", m_tAudioReader.GetError().c_str());
            bReadFailed = true;
            break;
        }
        dReadMs += ElapsedMs(tReadTimer);
        // A read may yield no frames without being the end; such a block is skipped and the loop
        // asks again.
        if (uiFrames == 0) {
            POSTKIT_LOG(LOG_LEVEL_WARN, "Framesize is 0. Continuing");
            continue;
        }
        tFingerprintTimer.start();
        // chromaprint_feed counts samples over all channels, not frames: 1024 frames of
        // interleaved 2-channel audio are fed as 2048 samples.
        if (!chromaprint_feed(m_pChromaprintContext, pData,
                              static_cast<int>(uiFrames) * iChannels)) {
            POSTKIT_LOG(LOG_LEVEL_ERROR, "Failed to feed data to chromaprint.");
            bFeedFailed = true;
            break;
        }
        dFingerprintMs += ElapsedMs(tFingerprintTimer);
    }

    // Stays READ_FAILED when the loop ended on a read failure or a stop.
    SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_READ_FAILED;
    if (!bReadFailed) {
        // Finishing also readies the context for the next file, so it runs after a failed feed
        // too; what was fed before the failure is incomplete and is not reported as a success.
        tFingerprintTimer.start();
        const bool bFinished = chromaprint_finish(m_pChromaprintContext) != 0;
        dFingerprintMs += ElapsedMs(tFingerprintTimer);
        if (!bFinished) {
            POSTKIT_LOG(LOG_LEVEL_ERROR, "Could not finish fingerprinting process.");
        } else if (!bFeedFailed) {
            POSTKIT_LOG(LOG_LEVEL_DEBUG, "Successfully finished fingerprinting process.");
        }
        eStatus = bFinished && !bFeedFailed ? SOUNDALIGN_STATUS_SUCCESS
                                            : SOUNDALIGN_STATUS_FINGERPRINT_FINISH_FAILED;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "[profiling] Time taken for reading the data:%f Seconds, Time taken for "
                "fingerprinting:%f Seconds",
                dReadMs / 1000.0, dFingerprintMs / 1000.0);
    return eStatus;
}

// Copies the context's raw items into rOut after the finish. A zero or negative count is reported
// as FINGERPRINT_EMPTY, so callers never get an empty list as a success; rOut is only appended to,
// not cleared.
SOUNDALIGN_STATUS_E CFingerprintCalculator::GetFingerprints(FingerprintList& rOut) {
    uint32_t* pRawItems = nullptr;
    int iCount = 0;
    const int iResult = chromaprint_get_raw_fingerprint(m_pChromaprintContext, &pRawItems, &iCount);
    // Taken into the guard before the result is checked, so the buffer is released on the failure
    // returns as well.
    const std::unique_ptr<uint32_t, ChromaprintBufferReleaser> pRawBuffer(pRawItems);
    if (!iResult) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "chromaprint_get_raw_fingerprint failed.");
        return SOUNDALIGN_STATUS_RAW_FINGERPRINT_FAILED;
    }
    if (iCount <= 0) {
        POSTKIT_LOG(LOG_LEVEL_ERROR, "Fingerprints empty!");
        return SOUNDALIGN_STATUS_FINGERPRINT_EMPTY;
    }
    rOut.insert(rOut.end(), pRawItems, pRawItems + iCount);
    return SOUNDALIGN_STATUS_SUCCESS;
}

// Returns the modification time in milliseconds since the epoch, or 0 when stat fails, for example
// for a missing file; tv_sec 12 with tv_nsec 345678901 gives 12345.
int64_t CFingerprintCalculator::GetLastModifiedTime(const std::string& sPath) const {
    // Asked of the file system itself: the time is wanted in UTC, and the local-time conversion
    // that a QDateTime would go through is not safe on several threads at once.
    struct stat tStatus {};
    // QFile::encodeName converts the path into the local 8-bit file name encoding, so non-ASCII
    // names reach stat in the form the file system expects.
    if (::stat(QFile::encodeName(QString::fromStdString(sPath)).constData(), &tStatus) != 0) {
        return 0;
    }
    return static_cast<int64_t>(tStatus.st_mtim.tv_sec) * 1000 + tStatus.st_mtim.tv_nsec / 1000000;
}

// Looks for rNeedle inside rHaystack. The minimum score, the average and the window length are
// written whenever both lists are long enough, even when the result is NO_MATCH, so callers can
// record them; ruiOffsetMs is written only on SUCCESS.
SOUNDALIGN_STATUS_E CFingerprintCalculator::FindOffset(uint32_t& ruiOffsetMs,
                                                       const FingerprintList& rHaystack,
                                                       const FingerprintList& rNeedle,
                                                       uint32_t& ruiMinimum, uint32_t& ruiAverage,
                                                       uint32_t& ruiWindowLength) {
    // Both lists need at least kMatchWindowItems items; if either is shorter, the call returns
    // HAYSTACK_TOO_SHORT before any output is written.
    for (const FingerprintList* pList : {&rHaystack, &rNeedle}) {
        if (pList->size() < kMatchWindowItems) {
            POSTKIT_LOG(LOG_LEVEL_WARN,
                        "Number of fingerprints in the haystack is less than the needed length "
                        "to match. So cannot find offset. %d",
                        static_cast<int>(pList->size()));
            return SOUNDALIGN_STATUS_HAYSTACK_TOO_SHORT;
        }
    }
    const uint32_t uiHaystackSize = static_cast<uint32_t>(rHaystack.size());
    const WindowScores tScores = ScoreWindowPositions(FastestSupportedKernel(), rHaystack.data(),
                                                      rHaystack.size(), rNeedle.data());
    ruiMinimum = tScores.uiMinimum;
    // Integer division by the haystack's item count; for example, a sum of 90000 over 3000 items
    // gives 30.
    ruiAverage = tScores.uiSum / uiHaystackSize;
    ruiWindowLength = static_cast<uint32_t>(kMatchWindowItems);
    // A minimum equal to the threshold already counts as no match; only a strictly smaller score
    // is accepted.
    if (tScores.uiMinimum >= kMatchThreshold) {
        return SOUNDALIGN_STATUS_NO_MATCH;
    }
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "Sum of bit errors is less than the threshold. So its a match!! Sum:%d,Index:%d",
                static_cast<int>(tScores.uiMinimum), static_cast<int>(tScores.uiIndex));

    const int iItemDurationInSamples = chromaprint_get_item_duration(m_pChromaprintContext);
    const int iSampleRate = chromaprint_get_sample_rate(m_pChromaprintContext);
    const int iDelayMs = chromaprint_get_delay_ms(m_pChromaprintContext);
    // Milliseconds per item is samples per item times milliseconds per sample. With 1000 samples
    // per item at 10000 Hz, each item is 100 ms and a best index of 25 gives 2500 ms; the cast
    // through int64_t drops any fraction.
    const double dItemDurationMs = iItemDurationInSamples * (1000.0 / iSampleRate);
    ruiOffsetMs = static_cast<uint32_t>(
        static_cast<int64_t>(static_cast<double>(tScores.uiIndex) * dItemDurationMs));
    POSTKIT_LOG(LOG_LEVEL_INFO,
                "iSampleDurationInSamples:%d,iSampleRate:%d,dSampleDurationInMillis:%f,"
                "uiOffsetOfNeedleInHaystackInMs:%d,delay:%d",
                iItemDurationInSamples, iSampleRate, dItemDurationMs, static_cast<int>(ruiOffsetMs),
                iDelayMs);
    return SOUNDALIGN_STATUS_SUCCESS;
}

} // namespace soundalign
