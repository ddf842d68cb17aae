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
// Storage a step keeps for its next use at most: larger storage goes back once the step was
// read, so that the slots not in use hold no more than kBytesAhead between them either.
constexpr size_t kKeptStepBytes = DecodeAhead::kBytesAhead / kCapacity;

size_t FrameBytes(const AVFrame* pFrame) {
    if (pFrame == nullptr) {
        return 0;
    }
    size_t uiBytes = 0;
    for (const AVBufferRef* pBuffer : pFrame->buf) {
        uiBytes += pBuffer != nullptr ? pBuffer->size : 0;
    }
    for (int i = 0; i < pFrame->nb_extended_buf; ++i) {
        uiBytes += pFrame->extended_buf[i]->size;
    }
    return uiBytes;
}

} // namespace

void DecodedFrameFreer::operator()(AVFrame* pFrame) const {
    av_frame_free(&pFrame);
}

size_t DecodeStep::HeldBytes() const {
    return tSamples.capacity() * sizeof(int16_t) + FrameBytes(pFrame.get()) +
           FrameBytes(pDecoded.get());
}

void DecodeStep::ReleaseStorage() {
    std::vector<int16_t>().swap(tSamples);
    pData = nullptr;
    uiFrames = 0;
    if (pFrame) {
        av_frame_unref(pFrame.get());
    }
    pDecoded.reset();
}

DecodeAhead::DecodeAhead() : m_tSteps(kCapacity), m_tStepBytes(kCapacity, 0) {}

DecodeAhead::~DecodeAhead() {
    Stop();
}

bool DecodeAhead::Start(StepMaker fnMakeStep) {
    Stop();
    m_uiMade = 0;
    m_uiTaken = 0;
    m_uiReleased = 0;
    m_uiBytesAhead = 0;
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
            while (!HasRoom() && !m_bStopping) {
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
        if (rStep.HeldBytes() > kKeptStepBytes) {
            rStep.ReleaseStorage();
        }
        try {
            fnMakeStep(rStep);
        } catch (...) {
            // Nothing may leave the thread; the reader reports the failure in its own words.
            rStep.eKind = DecodeStep::Kind::Failed;
            rStep.uiFrames = 0;
            rStep.sError.clear();
        }
        const bool bLast = rStep.IsLast();
        const size_t uiStepBytes = rStep.HeldBytes();
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_tStepBytes[uiSlot] = uiStepBytes;
        m_uiBytesAhead += uiStepBytes;
        if (bLast) {
            m_tAfterLast.eKind = rStep.eKind;
            m_tAfterLast.bInputEnded = rStep.bInputEnded;
            m_tAfterLast.sError = rStep.sError;
            m_bLastMade = true;
        }
        ++m_uiMade;
        // A ring full of large steps holds fewer than a batch: the reader is woken for those.
        if (m_bReaderWaiting && (bLast || m_uiMade - m_uiTaken >= kWakeBatch || !HasRoom())) {
            m_tStepsReady.notify_one();
        }
        if (bLast) {
            return;
        }
    }
}

const DecodeStep& DecodeAhead::Next() {
    std::unique_lock<std::mutex> tLock(m_tMutex);
    for (; m_uiReleased < m_uiTaken; ++m_uiReleased) {
        m_uiBytesAhead -= m_tStepBytes[m_uiReleased % kCapacity];
    }
    if (m_bDecoderWaiting && kCapacity - (m_uiMade - m_uiReleased) >= kWakeBatch &&
        m_uiBytesAhead <= kBytesAhead / 2) {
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

bool DecodeAhead::HasRoom() const {
    const size_t uiAhead = m_uiMade - m_uiReleased;
    // One step always fits, however large: the reader must get something to read.
    return uiAhead < kCapacity && (uiAhead == 0 || m_uiBytesAhead < kBytesAhead);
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
