#include "DecodeAhead.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <system_error>

namespace chromaprint {

namespace {

// Steps held at most: about a second of audio, whatever the file's length, small enough to
// stay in the processor's caches between the two threads.
constexpr size_t kCapacity = 64;
// Both threads wake each other in batches rather than at every step, so that neither spends its
// time switching when the other is the slower stage.
constexpr size_t kWakeReaderAt = 16;
constexpr size_t kWakeDecoderAt = kCapacity / 2;

} // namespace

void DecodedFrameFreer::operator()(AVFrame* pFrame) const {
    av_frame_free(&pFrame);
}

DecodeAhead::~DecodeAhead() {
    Stop();
}

bool DecodeAhead::Start(StepMaker fnMakeStep) {
    Stop();
    m_tSteps.clear();
    m_bStopping = false;
    m_bLastMade = false;
    try {
        m_tThread = std::thread([this, fnMakeStep = std::move(fnMakeStep)] { Run(fnMakeStep); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DecodeAhead::Run(const StepMaker& fnMakeStep) {
    for (;;) {
        DecodeStep tStep;
        try {
            tStep = fnMakeStep();
        } catch (...) {
            // Nothing may leave the thread; the reader reports the failure in its own words.
            tStep = DecodeStep();
            tStep.eKind = DecodeStep::Kind::Failed;
        }
        const bool bLast = tStep.IsLast();
        std::unique_lock<std::mutex> tLock(m_tMutex);
        while (m_tSteps.size() >= kCapacity && !m_bStopping) {
            m_bDecoderWaiting = true;
            m_tRoomFree.wait(tLock);
            m_bDecoderWaiting = false;
        }
        if (m_bStopping) {
            return;
        }
        if (bLast) {
            m_eLastKind = tStep.eKind;
            m_bLastInputEnded = tStep.bInputEnded;
            m_sLastError = tStep.sError;
            m_bLastMade = true;
        }
        m_tSteps.push_back(std::move(tStep));
        if (m_bReaderWaiting && (bLast || m_tSteps.size() >= kWakeReaderAt)) {
            m_tStepReady.notify_one();
        }
        if (bLast) {
            return;
        }
    }
}

DecodeStep DecodeAhead::Next() {
    std::unique_lock<std::mutex> tLock(m_tMutex);
    while (m_tSteps.empty() && !m_bLastMade) {
        m_bReaderWaiting = true;
        m_tStepReady.wait(tLock);
        m_bReaderWaiting = false;
    }
    if (m_tSteps.empty()) {
        DecodeStep tAgain;
        tAgain.eKind = m_eLastKind;
        tAgain.bInputEnded = m_bLastInputEnded;
        tAgain.sError = m_sLastError;
        return tAgain;
    }
    DecodeStep tStep = std::move(m_tSteps.front());
    m_tSteps.pop_front();
    if (m_bDecoderWaiting && m_tSteps.size() <= kWakeDecoderAt) {
        m_tRoomFree.notify_one();
    }
    return tStep;
}

void DecodeAhead::Stop() {
    if (!m_tThread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_bStopping = true;
    }
    m_tRoomFree.notify_one();
    m_tThread.join();
    m_tSteps.clear();
}

} // namespace chromaprint
