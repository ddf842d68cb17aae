#include "WorkerGate.h"

namespace fuzz_quillo {

namespace {

// A media-information request for a path that names no file: the cheapest task whose callback
// the engine calls exactly once. False when it could not be queued.
bool PostOn(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath,
            const soundalign::OnGetMediaInfoCompletedJson& fnCompleted) {
    return rEngine.GetMediaInfo(sUnusedPath, fnCompleted) == soundalign::SOUNDALIGN_STATUS_SUCCESS;
}

} // namespace

void WorkerGate::Close(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath) {
    const uint64_t uiClosedAt = m_uiOpenings;
    const auto fnHold = [this, uiClosedAt](soundalign::SOUNDALIGN_STATUS_E, const std::string&) {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        m_tChanged.wait(tLock, [&] { return m_uiOpenings != uiClosedAt; });
    };
    if (PostOn(rEngine, sUnusedPath, fnHold)) {
        m_pHeldEngine = &rEngine;
    }
}

void WorkerGate::Open(const std::string& sUnusedPath) {
    if (m_pHeldEngine == nullptr) {
        return;
    }
    uint64_t uiOpening = 0;
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        uiOpening = ++m_uiOpenings;
    }
    m_tChanged.notify_all();
    const auto fnDrained = [this, uiOpening](soundalign::SOUNDALIGN_STATUS_E, const std::string&) {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_uiDrained = uiOpening;
        m_tChanged.notify_all();
    };
    // Tasks run one at a time in posting order: this one completes after all before it.
    if (PostOn(*m_pHeldEngine, sUnusedPath, fnDrained)) {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        m_tChanged.wait(tLock, [&] { return m_uiDrained == uiOpening; });
    }
    m_pHeldEngine = nullptr;
}

} // namespace fuzz_quillo
