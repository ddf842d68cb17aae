#include "WorkerGate.h"

#include <condition_variable>
#include <mutex>

namespace fuzz_quillo {

class WorkerGate::Latch {
public:
    void Release() {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_bReleased = true;
        m_tReleased.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        m_tReleased.wait(tLock, [this] { return m_bReleased; });
    }

private:
    std::mutex m_tMutex;
    std::condition_variable m_tReleased;
    bool m_bReleased = false;
};

namespace {

// A media-information request for a path that names no file: the cheapest task whose callback
// the engine calls exactly once. False when it could not be queued.
bool PostOn(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath,
            const soundalign::OnGetMediaInfoCompletedJson& fnCompleted) {
    return rEngine.GetMediaInfo(sUnusedPath, fnCompleted) == soundalign::SOUNDALIGN_STATUS_SUCCESS;
}

} // namespace

WorkerGate::WorkerGate() = default;
WorkerGate::~WorkerGate() = default;

void WorkerGate::Close(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath) {
    auto pHold = std::make_shared<Latch>();
    const auto fnHold = [pHold](soundalign::SOUNDALIGN_STATUS_E, const std::string&) {
        pHold->Wait();
    };
    if (PostOn(rEngine, sUnusedPath, fnHold)) {
        m_pHold = std::move(pHold);
        m_pEngine = &rEngine;
    }
}

void WorkerGate::Open(const std::string& sUnusedPath) {
    if (m_pHold == nullptr) {
        return;
    }
    m_pHold->Release();
    m_pHold.reset();
    auto pDone = std::make_shared<Latch>();
    const auto fnDone = [pDone](soundalign::SOUNDALIGN_STATUS_E, const std::string&) {
        pDone->Release();
    };
    // Tasks run one at a time in posting order: this one completes after all before it.
    if (PostOn(*m_pEngine, sUnusedPath, fnDone)) {
        pDone->Wait();
    }
    m_pEngine = nullptr;
}

} // namespace fuzz_quillo
