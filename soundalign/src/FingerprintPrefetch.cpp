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

FingerprintPrefetch::FingerprintPrefetch(const CFingerprintCalculator& rCalculator,
                                         const FilePathList& tNatives,
                                         const FilePathList& tStudios) {
    if (tNatives.empty() || tStudios.empty()) {
        return;
    }
    // The loop needs the first native clip, then every studio clip, then the other native clips.
    const std::set<std::string> tNativeSet(tNatives.begin(), tNatives.end());
    std::set<std::string> tListed;
    const auto fnList = [&](const std::string& sPath) {
        if (tListed.insert(sPath).second) {
            Slot& rSlot = m_tSlots.emplace_back();
            rSlot.sPath = sPath;
            rSlot.bStudioOnly = tNativeSet.count(sPath) == 0;
        }
    };
    fnList(tNatives.front());
    std::for_each(tStudios.begin(), tStudios.end(), fnList);
    std::for_each(tNatives.begin() + 1, tNatives.end(), fnList);
    if (m_tSlots.size() < 2) {
        m_tSlots.clear();
        return;
    }

    const size_t uiLanes = std::min<size_t>(LanesTheMachineAllows(), m_tSlots.size());
    for (size_t i = 0; i < uiLanes; ++i) {
        CFingerprintCalculatorUniquePtr pLane = rCalculator.MakeSibling();
        if (!pLane) {
            break;
        }
        CFingerprintCalculator& rLane = *pLane;
        try {
            m_tLanes.push_back(std::move(pLane));
            m_tThreads.emplace_back([this, &rLane] { RunLane(rLane); });
        } catch (const std::exception&) {
            // Fewer lanes, or none: the loop fingerprints what no lane takes.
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
            m_tLanes.front()->ForgetCachedFingerprint(rSlot.sPath, rSlot.pFingerprint);
        }
    }
}

bool FingerprintPrefetch::Take(const std::string& sPath, SOUNDALIGN_STATUS_E& reStatus,
                               FingerprintHandle& rpFingerprint) {
    postkit::HeldLogLines tLogLines;
    {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        if (m_tThreads.empty()) {
            return false;
        }
        const auto tSlot =
            std::find_if(m_tSlots.begin(), m_tSlots.end(),
                         [&](const Slot& tCandidate) { return tCandidate.sPath == sPath; });
        if (tSlot == m_tSlots.end()) {
            return false;
        }
        m_tChanged.wait(tLock, [&] {
            return tSlot->eState != SlotState::Waiting && tSlot->eState != SlotState::Running;
        });
        if (tSlot->eState != SlotState::Done) {
            return false;
        }
        tSlot->eState = SlotState::Taken;
        reStatus = tSlot->eStatus;
        rpFingerprint = std::move(tSlot->pFingerprint);
        tLogLines = std::move(tSlot->tLogLines);
    }
    postkit::WriteCapturedLines(tLogLines);
    return true;
}

void FingerprintPrefetch::RunLane(CFingerprintCalculator& rLane) {
    // Every file may start at once: a lane ends when none is left to start.
    std::unique_lock<std::mutex> tLock(m_tMutex);
    for (;;) {
        Slot* pSlot = m_bStopping ? nullptr : NextWaitingSlot();
        if (pSlot == nullptr) {
            return;
        }
        pSlot->eState = SlotState::Running;
        tLock.unlock();
        Fingerprint(rLane, *pSlot);
        tLock.lock();
        AbandonStudioClipsWhenNoNativeSucceeds();
        m_tChanged.notify_all();
    }
}

void FingerprintPrefetch::Fingerprint(CFingerprintCalculator& rLane, Slot& rSlot) {
    const bool bWasCached = rLane.HasCachedFingerprint(rSlot.sPath);
    SOUNDALIGN_STATUS_E eStatus = SOUNDALIGN_STATUS_FAILURE;
    FingerprintHandle pFingerprint;
    bool bFingerprinted = false;
    // A file that logs on every packet would hold its whole log back: past the capture's bound the
    // lane stops, and the loop fingerprints the file itself, logging as it goes.
    postkit::ThreadLogCapture tCapture(&rSlot.bAbandoned);
    rLane.SetStopFlag(&rSlot.bAbandoned);
    try {
        eStatus = rLane.CalculateFingerprints(pFingerprint, rSlot.sPath, 0, 0);
        bFingerprinted = true;
    } catch (...) {
        // The loop fingerprints this file itself, and meets the failure there.
    }
    rLane.SetStopFlag(nullptr);

    const bool bRedo = !bFingerprinted || tCapture.IsFull();
    if (bRedo && pFingerprint && !bWasCached) {
        // The loop must find the cache as it would have without the lane.
        rLane.ForgetCachedFingerprint(rSlot.sPath, pFingerprint);
        pFingerprint.reset();
    }
    std::lock_guard<std::mutex> tLock(m_tMutex);
    rSlot.eStatus = eStatus;
    rSlot.bWasCached = bWasCached;
    rSlot.pFingerprint = std::move(pFingerprint);
    if (bRedo) {
        rSlot.eState = SlotState::Redo;
    } else if (rSlot.bAbandoned) {
        // An abandoned result may be one cut short: it is never taken.
        rSlot.eState = SlotState::Dropped;
    } else {
        rSlot.eState = SlotState::Done;
        rSlot.tLogLines = tCapture.TakeLines();
    }
}

FingerprintPrefetch::Slot* FingerprintPrefetch::NextWaitingSlot() {
    for (Slot& rSlot : m_tSlots) {
        if (rSlot.eState == SlotState::Waiting) {
            return &rSlot;
        }
    }
    return nullptr;
}

void FingerprintPrefetch::AbandonStudioClipsWhenNoNativeSucceeds() {
    if (NativesSoFar() != NativeOutcome::AllFailed) {
        return;
    }
    // The loop fingerprints no studio clip then: the pool's work on them is for nobody.
    for (Slot& rSlot : m_tSlots) {
        if (!rSlot.bStudioOnly) {
            continue;
        }
        rSlot.bAbandoned = true;
        if (rSlot.eState != SlotState::Running) {
            rSlot.eState = SlotState::Dropped;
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
