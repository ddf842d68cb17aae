// Fingerprints the distinct files of a synchronisation on a pool of threads, ahead of its pair
// loop and in the order the loop first needs them; the loop takes each fingerprint when it is
// ready, so its own order, results and log lines stay those of a loop that fingerprints alone.
#pragma once

#include "soundalign/CFingerprintCalculator.h"
#include "soundalign/ISoundalign.h"

#include "postkit/HeldLogLines.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
    // Stops the files being fingerprinted at their next packet, waits for them, and drops every
    // result the loop did not take, with its log lines and its cache entry.
    ~FingerprintPrefetch();

    FingerprintPrefetch(const FingerprintPrefetch&) = delete;
    FingerprintPrefetch& operator=(const FingerprintPrefetch&) = delete;

    // The first time the loop needs a file fingerprinted ahead: waits for it, writes the log
    // lines its lane kept back (so they come where the loop would have logged them) and gives
    // its status and fingerprint, returning true. False for every later need and for files not
    // fingerprinted ahead: the loop then asks the calculator, as it would without the pool.
    bool Take(const std::string& sPath, SOUNDALIGN_STATUS_E& reStatus,
              FingerprintHandle& rpFingerprint);

private:
    // Dropped: nobody takes the result. Redo: the lane gave up on the file (its held-back log
    // lines grew past their bound, or it failed outright), and the loop fingerprints it itself.
    enum class SlotState { Waiting, Running, Done, Dropped, Redo, Taken };
    struct Slot {
        std::string sPath;
        // Needed only as a studio clip: the loop fingerprints a studio clip only in a pair whose
        // native clip it could fingerprint, so such a file is abandoned once no native clip can
        // succeed any more.
        bool bStudioOnly = false;
        SlotState eState = SlotState::Waiting;
        SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_SUCCESS;
        FingerprintHandle pFingerprint;
        // What the lane logged while fingerprinting the file, written when the loop takes it.
        postkit::HeldLogLines tLogLines;
        // The cache held the file before the lane looked: a result nobody takes stays cached.
        bool bWasCached = false;
        // Set when the result can no longer be taken (also by the lane's log capture once it is
        // full): the lane stops at its next packet.
        std::atomic<bool> bAbandoned{false};
    };
    enum class NativeOutcome { Pending, OneSucceeded, AllFailed };

    void RunLane(CFingerprintCalculator& rLane);
    void Fingerprint(CFingerprintCalculator& rLane, Slot& rSlot);
    // The next slot to start, or null when none is left. Called with the lock held.
    Slot* NextWaitingSlot();
    // Drops and stops the studio-only files once no native clip can succeed. Lock held.
    void AbandonStudioClipsWhenNoNativeSucceeds();
    NativeOutcome NativesSoFar() const;

    // A deque, so that slots (which a running lane watches) never move.
    std::deque<Slot> m_tSlots;
    std::vector<CFingerprintCalculatorUniquePtr> m_tLanes;
    std::vector<std::thread> m_tThreads;
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    bool m_bStopping = false;
};

} // namespace soundalign
