#include "FingerprintPrefetch.h"

#include "postkit/LogCapture.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace soundalign {

namespace {

// What one lane may hold at a time: its demuxer and decoder, a bounded queue of decoded frames
// and its fingerprinter. Lanes use at most half of the machine's memory at this size.
constexpr unsigned long long kLaneMemoryBytes = 64ULL << 20;

// The processors this thread may run on (its affinity, which a pinned host or a container
// narrows), not all the machine has.
unsigned ProcessorsWeMayUse() {
    cpu_set_t tAllowed;
    CPU_ZERO(&tAllowed);
    if (::sched_getaffinity(0, sizeof(tAllowed), &tAllowed) == 0) {
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&tAllowed)));
    }
    // More processors than the set can name: the machine's count is the best left.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned LanesTheMachineAllows() {
    const unsigned uiProcessors = ProcessorsWeMayUse();
    const long lPages = ::sysconf(_SC_PHYS_PAGES);
    const long lPageSize = ::sysconf(_SC_PAGE_SIZE);
    if (lPages <= 0 || lPageSize <= 0) {
        return uiProcessors;
    }
    const unsigned long long uiHalfMemory =
        static_cast<unsigned long long>(lPages) * static_cast<unsigned long long>(lPageSize) / 2;
    const unsigned long long uiByMemory = std::max(1ULL, uiHalfMemory / kLaneMemoryBytes);
    return static_cast<unsigned>(std::min<unsigned long long>(uiProcessors, uiByMemory));
}

} // namespace

FingerprintPrefetch::FingerprintPrefetch(CFingerprintCalculator& rLoopCalculator,
                                         const FilePathList& tNatives, const FilePathList& tStudios)
    : m_rLoopCalculator(rLoopCalculator) {
    if (tNatives.empty() || tStudios.empty()) {
        return;
    }
    // The loop needs the first native clip, then every studio clip, then the other native clips.
    const std::set<std::string> tNativeSet(tNatives.begin(), tNatives.end());
    std::set<std::string> tListed;
    const auto fnList = [&](const std::string& sPath) {
        if (tListed.insert(sPath).second) {
            m_tSlots.emplace_back(*this, sPath, tNativeSet.count(sPath) == 0);
        }
    };
    fnList(tNatives.front());
    std::for_each(tStudios.begin(), tStudios.end(), fnList);
    std::for_each(tNatives.begin() + 1, tNatives.end(), fnList);
    if (m_tSlots.size() < 2) {
        m_tSlots.clear();
        return;
    }

    // Each lane gets its first file before any starts, so the loop finds the first files started.
    const std::lock_guard<std::mutex> tLock(m_tMutex);
    const size_t uiLanes = std::min<size_t>(LanesTheMachineAllows(), m_tSlots.size());
    for (size_t i = 0; i < uiLanes; ++i) {
        CFingerprintCalculatorUniquePtr pLane = m_rLoopCalculator.MakeSibling();
        if (!pLane) {
            break;
        }
        CFingerprintCalculator& rLane = *pLane;
        Slot* pFirst = StartNextSlot();
        try {
            m_tLanes.push_back(std::move(pLane));
            m_tThreads.emplace_back([this, &rLane, pFirst] { RunLane(rLane, pFirst); });
        } catch (const std::exception&) {
            // Fewer lanes, or none: the loop fingerprints what no lane takes.
            pFirst->eState = SlotState::Waiting;
            break;
        }
    }
}

FingerprintPrefetch::~FingerprintPrefetch() {
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_bStopping = true;
        for (Slot& rSlot : m_tSlots) {
            rSlot.bAbandoned = true;
        }
    }
    m_tChanged.notify_all();
    for (std::thread& tThread : m_tThreads) {
        tThread.join();
    }
    // A fingerprint made for nobody leaves the cache as the loop alone would have left it.
    for (const Slot& rSlot : m_tSlots) {
        if (rSlot.pFingerprint && !rSlot.bWasCached) {
            m_rLoopCalculator.ForgetCachedFingerprint(rSlot.sPath, rSlot.pFingerprint);
        }
    }
}

SOUNDALIGN_STATUS_E FingerprintPrefetch::Fingerprint(const std::string& sPath,
                                                     FingerprintHandle& rpFingerprint) {
    Slot* pSlot = nullptr;
    {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        const auto tSlot =
            std::find_if(m_tSlots.begin(), m_tSlots.end(),
                         [&](const Slot& tCandidate) { return tCandidate.sPath == sPath; });
        if (!m_tThreads.empty() && tSlot != m_tSlots.end() && tSlot->eState != SlotState::Taken) {
            pSlot = &*tSlot;
        }
        if (pSlot != nullptr && pSlot->eState == SlotState::Waiting) {
            // No lane started it: the loop does not wait for one that may never start.
            pSlot->eState = SlotState::Redo;
        } else if (pSlot != nullptr && pSlot->eState == SlotState::Running) {
            pSlot->bWanted = true;
            m_tChanged.notify_all();
            m_tChanged.wait(tLock, [&] { return pSlot->eState != SlotState::Running; });
        }
        if (pSlot != nullptr && pSlot->eState == SlotState::Done) {
            pSlot->eState = SlotState::Taken;
            rpFingerprint = std::move(pSlot->pFingerprint);
            const SOUNDALIGN_STATUS_E eStatus = pSlot->eStatus;
            postkit::HeldLogLines tLogLines = std::move(pSlot->tLogLines);
            tLock.unlock();
            postkit::WriteCapturedLines(tLogLines);
            const size_t uiWritten = tLogLines.Bytes();
            tLogLines.Clear();
            Release(uiWritten);
            return eStatus;
        }
    }
    const SOUNDALIGN_STATUS_E eStatus =
        m_rLoopCalculator.CalculateFingerprints(rpFingerprint, sPath, 0, 0);
    if (pSlot != nullptr) {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        pSlot->eState = SlotState::Taken;
        pSlot->eStatus = eStatus;
        AbandonStudioClipsWhenNoNativeSucceeds();
        m_tChanged.notify_all();
    }
    return eStatus;
}

void FingerprintPrefetch::RunLane(CFingerprintCalculator& rLane, Slot* pSlot) {
    std::unique_lock<std::mutex> tLock(m_tMutex, std::defer_lock);
    while (pSlot != nullptr) {
        LaneResult tResult = FingerprintAhead(rLane, *pSlot);
        tLock.lock();
        Settle(*pSlot, std::move(tResult));
        AbandonStudioClipsWhenNoNativeSucceeds();
        m_tChanged.notify_all();
        // No more files are started while the held lines leave the budget no room.
        m_tChanged.wait(tLock,
                        [&] { return m_bStopping || !AnySlotWaiting() || m_tBudget.HasRoom(); });
        pSlot = m_bStopping ? nullptr : StartNextSlot();
        tLock.unlock();
    }
}

FingerprintPrefetch::LaneResult FingerprintPrefetch::FingerprintAhead(CFingerprintCalculator& rLane,
                                                                      Slot& rSlot) {
    LaneResult tResult;
    tResult.bWasCached = rLane.HasCachedFingerprint(rSlot.sPath);
    bool bFingerprinted = false;
    {
        // A file that logs on every packet would hold its whole log back: past the capture's
        // bound the lane stops, and the loop fingerprints the file itself, logging as it goes.
        postkit::ThreadLogCapture tCapture(&rSlot.bAbandoned, &rSlot);
        rLane.SetStopFlag(&rSlot.bAbandoned);
        try {
            tResult.eStatus = rLane.CalculateFingerprints(tResult.pFingerprint, rSlot.sPath, 0, 0);
            bFingerprinted = true;
        } catch (...) {
            // The loop fingerprints this file itself, and meets the failure there.
        }
        rLane.SetStopFlag(nullptr);
        tResult.bRedo = !bFingerprinted || tCapture.IsFull();
        tResult.tLogLines = tCapture.TakeLines();
    }
    if (tResult.bRedo && tResult.pFingerprint && !tResult.bWasCached) {
        // The loop must find the cache as it would have without the lane.
        rLane.ForgetCachedFingerprint(rSlot.sPath, tResult.pFingerprint);
        tResult.pFingerprint.reset();
    }
    return tResult;
}

void FingerprintPrefetch::Settle(Slot& rSlot, LaneResult tResult) {
    rSlot.eStatus = tResult.eStatus;
    rSlot.bWasCached = tResult.bWasCached;
    rSlot.pFingerprint = std::move(tResult.pFingerprint);
    rSlot.tLogLines = std::move(tResult.tLogLines);
    if (tResult.bRedo) {
        rSlot.eState = SlotState::Redo;
    } else if (rSlot.bAbandoned) {
        // An abandoned result may be one cut short: it is never taken.
        rSlot.eState = SlotState::Dropped;
    } else {
        rSlot.eState = SlotState::Done;
        return;
    }
    DropLines(rSlot);
}

FingerprintPrefetch::Slot* FingerprintPrefetch::StartNextSlot() {
    if (!m_tBudget.HasRoom()) {
        return nullptr;
    }
    for (Slot& rSlot : m_tSlots) {
        if (rSlot.eState == SlotState::Waiting) {
            rSlot.eState = SlotState::Running;
            return &rSlot;
        }
    }
    return nullptr;
}

bool FingerprintPrefetch::AnySlotWaiting() const {
    return std::any_of(m_tSlots.begin(), m_tSlots.end(),
                       [](const Slot& tSlot) { return tSlot.eState == SlotState::Waiting; });
}

postkit::CaptureHolder::Choice FingerprintPrefetch::Place(Slot& rSlot, size_t uiBytes) {
    std::unique_lock<std::mutex> tLock(m_tMutex);
    m_tChanged.wait(tLock,
                    [&] { return rSlot.bAbandoned || rSlot.bWanted || m_tBudget.Fits(uiBytes); });
    if (rSlot.bAbandoned) {
        return postkit::CaptureHolder::Choice::LetGo;
    }
    if (rSlot.bWanted) {
        return postkit::CaptureHolder::Choice::WriteNow;
    }
    m_tBudget.Charge(uiBytes);
    return postkit::CaptureHolder::Choice::Hold;
}

void FingerprintPrefetch::Release(size_t uiBytes) {
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_tBudget.Release(uiBytes);
    }
    m_tChanged.notify_all();
}

void FingerprintPrefetch::DropLines(Slot& rSlot) {
    const size_t uiDropped = rSlot.tLogLines.Bytes();
    rSlot.tLogLines.Clear();
    m_tBudget.Release(uiDropped);
}

void FingerprintPrefetch::AbandonStudioClipsWhenNoNativeSucceeds() {
    if (NativesSoFar() != NativeOutcome::AllFailed) {
        return;
    }
    // The loop fingerprints no studio clip then: the pool's work on them is for nobody, and so
    // are the lines they hold.
    for (Slot& rSlot : m_tSlots) {
        if (!rSlot.bStudioOnly) {
            continue;
        }
        rSlot.bAbandoned = true;
        if (rSlot.eState != SlotState::Running) {
            rSlot.eState = SlotState::Dropped;
            DropLines(rSlot);
        }
    }
}

FingerprintPrefetch::NativeOutcome FingerprintPrefetch::NativesSoFar() const {
    bool bPending = false;
    for (const Slot& tSlot : m_tSlots) {
        if (tSlot.bStudioOnly) {
            continue;
        }
        const bool bFinished = tSlot.eState == SlotState::Done || tSlot.eState == SlotState::Taken;
        if (bFinished && tSlot.eStatus == SOUNDALIGN_STATUS_SUCCESS) {
            return NativeOutcome::OneSucceeded;
        }
        // A file left to the loop may still succeed there.
        bPending = bPending || tSlot.eState == SlotState::Waiting ||
                   tSlot.eState == SlotState::Running || tSlot.eState == SlotState::Redo;
    }
    return bPending ? NativeOutcome::Pending : NativeOutcome::AllFailed;
}

} // namespace soundalign
