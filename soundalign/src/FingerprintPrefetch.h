// Fingerprints the distinct files of a synchronisation on a pool of threads, ahead of its pair
// loop and in the order the loop first needs them; the loop takes each fingerprint when it is
// ready, so its own order, results and log lines stay those of a loop that fingerprints alone.
#pragma once

#include "soundalign/CFingerprintCalculator.h"
#include "soundalign/ISoundalign.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soundalign {

class FingerprintPrefetch {
public:
    // Starts fingerprinting the files of the pairs of natives × studios with siblings of
    // rCalculator, on as many threads as the processors it may run on and the memory allow. No
    // thread starts when fewer than two distinct files are needed.
    FingerprintPrefetch(const CFingerprintCalculator& rCalculator, const FilePathList& tNatives,
                        const FilePathList& tStudios);
    // Drops the files not yet started and waits for those being fingerprinted.
    ~FingerprintPrefetch();

    FingerprintPrefetch(const FingerprintPrefetch&) = delete;
    FingerprintPrefetch& operator=(const FingerprintPrefetch&) = delete;

    // The first time the loop needs a file fingerprinted ahead: waits for it and gives its status
    // and fingerprint (the calculator's lines for it are already logged), returning true. False
    // for every later need and for files not fingerprinted ahead: the loop then asks the
    // calculator, as it would without the pool.
    bool Take(const std::string& sPath, SOUNDALIGN_STATUS_E& reStatus,
              FingerprintHandle& rpFingerprint);

private:
    enum class SlotState { Waiting, Running, Done, Dropped, Taken };
    struct Slot {
        std::string sPath;
        // Needed only as a studio clip: the loop fingerprints a studio clip only in a pair whose
        // native clip it could fingerprint, so such a file waits until one native clip succeeded.
        bool bStudioOnly = false;
        SlotState eState = SlotState::Waiting;
        SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_SUCCESS;
        FingerprintHandle pFingerprint;
    };
    enum class NativeOutcome { Pending, OneSucceeded, AllFailed };

    void RunLane(CFingerprintCalculator& rLane);
    // The next slot a lane may start, or null when none may start now; drops the studio-only
    // files once no native clip can succeed any more. Called with the lock held.
    Slot* NextRunnableSlot();
    NativeOutcome NativesSoFar() const;
    bool HasWaitingSlots() const;

    std::vector<Slot> m_tSlots;
    std::vector<CFingerprintCalculatorUniquePtr> m_tLanes;
    std::vector<std::thread> m_tThreads;
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    bool m_bStopping = false;
};

} // namespace soundalign
