// Fingerprints the distinct files of a synchronisation on a pool of threads, ahead of its pair
// loop and in the order the loop first needs them; the loop takes each fingerprint when it is
// ready, so its own order, results and log lines stay those of a loop that fingerprints alone.
#pragma once

#include "soundalign/CFingerprintCalculator.h"
#include "soundalign/ISoundalign.h"

#include "postkit/HeldLogLines.h"
#include "postkit/LogCapture.h"
#include "postkit/LogHoldBudget.h"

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
    // rLoopCalculator, on as many threads as the processors it may run on and the memory allow.
    // No thread starts when fewer than two distinct files are needed.
    FingerprintPrefetch(CFingerprintCalculator& rLoopCalculator, const FilePathList& tNatives,
                        const FilePathList& tStudios);
    // Stops the files being fingerprinted at their next packet, waits for them, and drops every
    // result the loop did not take, with its log lines and its cache entry.
    ~FingerprintPrefetch();

    FingerprintPrefetch(const FingerprintPrefetch&) = delete;
    FingerprintPrefetch& operator=(const FingerprintPrefetch&) = delete;

    // The loop's fingerprint of a file, as the loop's calculator would make it. The first time
    // the loop needs a file fingerprinted ahead, its lane's held-back log lines are written (so
    // they come where the loop would have logged them) and its result is given; a file no lane
    // started, or one its lane gave up, is fingerprinted here and now by the loop's calculator.
    SOUNDALIGN_STATUS_E Fingerprint(const std::string& sPath, FingerprintHandle& rpFingerprint);

private:
    // Redo: no lane makes the file (none started it before the loop needed it, or its lane gave
    // up on it), and the loop fingerprints it itself. Dropped: nobody takes the result.
    enum class SlotState { Waiting, Running, Done, Dropped, Redo, Taken };
    // Every line a lane logs while fingerprinting is held back, charged to the request's one
    // budget; a lane whose line does not fit waits until the loop takes held lines, wants this
    // file (its lines are then due and written at once) or no longer wants it.
    struct Slot final : postkit::CaptureHolder {
        Slot(FingerprintPrefetch& rOwner, std::string sFilePath, bool bOnlyStudio)
            : rPrefetch(rOwner), sPath(std::move(sFilePath)), bStudioOnly(bOnlyStudio) {}
        Choice Place(size_t uiBytes) override { return rPrefetch.Place(*this, uiBytes); }
        void Released(size_t uiBytes) override { rPrefetch.Release(uiBytes); }

        FingerprintPrefetch& rPrefetch;
        std::string sPath;
        // Needed only as a studio clip: the loop fingerprints a studio clip only in a pair whose
        // native clip it could fingerprint, so such a file is abandoned once no native clip can
        // succeed any more.
        bool bStudioOnly = false;
        SlotState eState = SlotState::Waiting;
        // The loop waits for this file: its lines are due now.
        bool bWanted = false;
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
    // What a lane made of one file.
    struct LaneResult {
        SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_FAILURE;
        FingerprintHandle pFingerprint;
        postkit::HeldLogLines tLogLines;
        bool bWasCached = false;
        bool bRedo = false;
    };
    enum class NativeOutcome { Pending, OneSucceeded, AllFailed };

    void RunLane(CFingerprintCalculator& rLane, Slot* pSlot);
    LaneResult FingerprintAhead(CFingerprintCalculator& rLane, Slot& rSlot);
    // Stores a lane's result in its slot. Lock held.
    void Settle(Slot& rSlot, LaneResult tResult);
    // The next slot a lane may start, or null when none is left or the budget has no room; the
    // slot is marked running. Lock held.
    Slot* StartNextSlot();
    bool AnySlotWaiting() const;
    // CaptureHolder of a running slot's capture, on its lane.
    postkit::CaptureHolder::Choice Place(Slot& rSlot, size_t uiBytes);
    void Release(size_t uiBytes);
    // Lets go of a finished slot's lines that nobody will take. Lock held.
    void DropLines(Slot& rSlot);
    // Drops and stops the studio-only files once no native clip can succeed. Lock held.
    void AbandonStudioClipsWhenNoNativeSucceeds();
    NativeOutcome NativesSoFar() const;

    CFingerprintCalculator& m_rLoopCalculator;
    // A deque, so that slots (which a running lane watches) never move.
    std::deque<Slot> m_tSlots;
    std::vector<CFingerprintCalculatorUniquePtr> m_tLanes;
    std::vector<std::thread> m_tThreads;
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    // All the log lines the lanes hold back, those of running files included.
    postkit::LogHoldBudget m_tBudget;
    bool m_bStopping = false;
};

} // namespace soundalign
