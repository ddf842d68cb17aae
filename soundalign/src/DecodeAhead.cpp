#include "DecodeAhead.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <system_error>

namespace chromaprint {

namespace {

// Steps held at most: a few seconds of converted audio, a few kilobytes each.
constexpr size_t kCapacity = 64;
// Each thread wakes the other only once half of the ring is ready or free: a wake-up costs far
// more than a step, and the other thread then has a batch to work through.
constexpr size_t kWakeBatch = kCapacity / 2;

} // namespace

void DecodedFrameFreer::operator()(AVFrame* pFrame) const {
    av_frame_free(&pFrame);
}

DecodeAhead::DecodeAhead() : m_tSteps(kCapacity) {}

DecodeAhead::~DecodeAhead() {
    Stop();
}

bool DecodeAhead::Start(StepMaker fnMakeStep) {
    Stop();
    m_uiMade = 0;
    m_uiTaken = 0;
    m_uiReleased = 0;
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
        size_t uiSlot = 0;
        {
            std::unique_lock<std::mutex> tLock(m_tMutex);
            while (m_uiMade - m_uiReleased >= kCapacity && !m_bStopping) {
                m_bDecoderWaiting = true;
                m_tRoomFree.wait(tLock);
                m_bDecoderWaiting = false;
            }
            if (m_bStopping) {
                return;
            }
            uiSlot = m_uiMade % kCapacity;
        }
        // The slot is the decoding thread's alone until it is counted as made.
        DecodeStep& rStep = m_tSteps[uiSlot];
        try {
            fnMakeStep(rStep);
        } catch (...) {
            // Nothing may leave the thread; the reader reports the failure in its own words.
            rStep.eKind = DecodeStep::Kind::Failed;
            rStep.uiFrames = 0;
            rStep.sError.clear();
        }
        const bool bLast = rStep.IsLast();
        std::lock_guard<std::mutex> tLock(m_tMutex);
        if (bLast) {
            m_tAfterLast.eKind = rStep.eKind;
            m_tAfterLast.bInputEnded = rStep.bInputEnded;
            m_tAfterLast.sError = rStep.sError;
            m_bLastMade = true;
        }
        ++m_uiMade;
        if (m_bReaderWaiting && (bLast || m_uiMade - m_uiTaken >= kWakeBatch)) {
            m_tStepsReady.notify_one();
        }
        if (bLast) {
            return;
        }
    }
}

const DecodeStep& DecodeAhead::Next() {
    std::unique_lock<std::mutex> tLock(m_tMutex);
    m_uiReleased = m_uiTaken;
    if (m_bDecoderWaiting && kCapacity - (m_uiMade - m_uiReleased) >= kWakeBatch) {
        m_tRoomFree.notify_one();
    }
    while (m_uiMade == m_uiTaken && !m_bLastMade) {
        m_bReaderWaiting = true;
        m_tStepsReady.wait(tLock);
        m_bReaderWaiting = false;
    }
    if (m_uiMade == m_uiTaken) {
        return m_tAfterLast;
    }
    return m_tSteps[m_uiTaken++ % kCapacity];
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
    // Frames handed out without conversion go back to their decoder's pool now.
    for (DecodeStep& rStep : m_tSteps) {
        if (rStep.pFrame) {
            av_frame_unref(rStep.pFrame.get());
        }
    }
}

} // namespace chromaprint
