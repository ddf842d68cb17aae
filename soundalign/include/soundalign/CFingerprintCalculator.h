// Turns the audio of media files into raw fingerprints (cached by path and modification time)
// and finds where one fingerprint lies inside another.
#pragma once

#include "soundalign/FFmpegAudioReader.h"
#include "soundalign/SoundalignTypes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChromaprintContextPrivate;

namespace soundalign {

// Raw fingerprint items in time order; each covers a short stretch of audio.
using FingerprintList = std::vector<uint32_t>;

// A fingerprint shared between the cache and its users and never changed once made: a user's
// handle stays valid and unchanged when the cache entry is later replaced or erased.
using FingerprintHandle = std::shared_ptr<const FingerprintList>;

// A cached fingerprint and the file's last-modified time (ms since the epoch) it belongs to.
struct _FingerprintInfo {
    int64_t i64LastModifiedTime = 0;
    FingerprintHandle pFingerprints;
};

// Entry i is the number of set bits in the byte value i.
extern const std::array<uint8_t, 256> popcount_table_8bit;

class CFingerprintCalculator;
using CFingerprintCalculatorUniquePtr = std::unique_ptr<CFingerprintCalculator>;
class FingerprintCache;

// Not thread-safe: one owner thread runs one fingerprinting at a time. Siblings (MakeSibling)
// share its cache and may fingerprint other files on other threads at the same time.
class CFingerprintCalculator {
public:
    // Best bit-error score at which two fingerprints no longer count as matching.
    static constexpr uint32_t kMatchThreshold = 1000;

    CFingerprintCalculator();
    virtual ~CFingerprintCalculator();

    CFingerprintCalculator(const CFingerprintCalculator&) = delete;
    CFingerprintCalculator& operator=(const CFingerprintCalculator&) = delete;

    // Creates an initialised calculator into rpCalculator (replacing what it held). On failure
    // returns 3 (no memory) or Initialize's status and leaves rpCalculator as it was.
    static SOUNDALIGN_STATUS_E GetInstance(CFingerprintCalculatorUniquePtr& rpCalculator);

    // Creates the fingerprinter context: 0, or 1 when it cannot be created.
    SOUNDALIGN_STATUS_E Initialize();

    // A calculator with a reader and a fingerprinter context of its own that shares this one's
    // cache, to fingerprint other files on another thread; made quietly, as a helper of this
    // one. Null when its context cannot be created.
    CFingerprintCalculatorUniquePtr MakeSibling() const;

    // The fingerprint of the file's audio from uiStartMs for uiLengthMs (0: to the end), from the
    // cache while the file is unchanged. On success rpOut shares the fingerprint with the cache
    // (no copy); on failure it is empty. Statuses: 0, 4, 5, 6, 9, 11, 12, 13.
    SOUNDALIGN_STATUS_E CalculateFingerprints(FingerprintHandle& rpOut, const std::string& sPath,
                                              uint32_t uiStartMs, uint32_t uiLengthMs);

    // Makes a fingerprinting on this calculator give up at its next packet, with status 6, once
    // *pStop is set (null: never): for a sibling whose result may stop being wanted.
    void SetStopFlag(const std::atomic<bool>* pStop) { m_pStop = pStop; }

    // Whether the shared cache holds a fingerprint of the file; nothing is logged.
    bool HasCachedFingerprint(const std::string& sPath) const;

    // Takes a fingerprint made for nobody out of the shared cache again, if the cache still holds
    // that one; nothing is logged.
    void ForgetCachedFingerprint(const std::string& sPath, const FingerprintHandle& pFingerprint);

    // The UTF-8 path names an existing regular file (a folder, a FIFO or a device does not
    // count).
    bool DoesFileExist(const std::string& sPath) const;

    // 0 with rpOut sharing the cached fingerprint, or 1 when there is none or the file has
    // changed since (a stale entry is erased).
    SOUNDALIGN_STATUS_E GetFingerprintsFromCache(FingerprintHandle& rpOut,
                                                 const std::string& sPath);

    // Opens the file at the fingerprinter's format and starts the fingerprinter: 0, 5 or 9.
    SOUNDALIGN_STATUS_E PrepareForFingerprintCalculation(const std::string& sPath,
                                                         uint32_t uiStartMs, uint32_t uiLengthMs);

    // Feeds all the audio to the fingerprinter and finishes it: 0, 6 or 11.
    SOUNDALIGN_STATUS_E PerformFingerprinting();

    // Appends the finished fingerprint to rOut: 0, 12 or 13.
    SOUNDALIGN_STATUS_E GetFingerprints(FingerprintList& rOut);

    // Last-modified time of the file in ms since the epoch. Virtual so that tests can stand in
    // for a file that changes while it is read.
    virtual int64_t GetLastModifiedTime(const std::string& sPath) const;

    // Slides the first 150 needle items over the haystack. Writes the best score, the average
    // score and the window length, and on a match (best score below kMatchThreshold) the
    // needle's start within the haystack in ms. Statuses: 0, 14 (no match), 15 (haystack or
    // needle shorter than the window; nothing written).
    SOUNDALIGN_STATUS_E FindOffset(uint32_t& ruiOffsetMs, const FingerprintList& rHaystack,
                                   const FingerprintList& rNeedle, uint32_t& ruiMinimum,
                                   uint32_t& ruiAverage, uint32_t& ruiWindowLength);

private:
    explicit CFingerprintCalculator(std::shared_ptr<FingerprintCache> pCache);

    chromaprint::FFmpegAudioReader m_tAudioReader;
    ChromaprintContextPrivate* m_pChromaprintContext = nullptr;
    std::shared_ptr<FingerprintCache> m_pFingerprintCache;
    const std::atomic<bool>* m_pStop = nullptr;
};

} // namespace soundalign
