/*
 * Run, on its own thread, opens the second half and waits until SetOrigin gives the origin or the
 * destructor stops it. It then reads to the end, appending samples and publishing the first output
 * frame and the frame of the first skipped packet. Callers wait on the one condition variable for
 * the first frame or for samples. Run's end sets m_bEnded, the outcome and the skips together and
 * wakes them all. The destructor sets m_bStopping and joins.
 */
#include "SecondHalfDecoding.h"

#include "FfmpegErrorText.h"
#include "soundalign/FFmpegAudioReader.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <system_error>

namespace chromaprint {

std::unique_ptr<SecondHalfDecoding> SecondHalfDecoding::Start(const Plan& rPlan) {
    // The object exists before its thread starts, so the raw pointer stays valid until the
    // destructor joins. If the start throws, the object is destroyed with no joinable thread.
    std::unique_ptr<SecondHalfDecoding> pDecoding(new SecondHalfDecoding(rPlan));
    try {
        pDecoding->m_tThread = std::thread([pRaw = pDecoding.get()] { pRaw->Run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return pDecoding;
}

SecondHalfDecoding::SecondHalfDecoding(const Plan& rPlan) : m_tPlan(rPlan) {}

SecondHalfDecoding::~SecondHalfDecoding() {
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        // The flag is set under the mutex so that a waiter cannot miss it between its check and
        // its wait.
        m_bStopping = true;
    }
    m_tChanged.notify_all();
    if (m_tThread.joinable()) {
        m_tThread.join();
    }
}

void SecondHalfDecoding::SetOrigin(int64_t iTimestamp) {
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_iOrigin = iTimestamp;
        m_bOriginSet = true;
    }
    m_tChanged.notify_all();
}

int64_t SecondHalfDecoding::GetFirstOutputFrame() const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    return m_iFirstOutputFrame;
}

int64_t SecondHalfDecoding::WaitForFirstOutputFrame() {
    std::unique_lock<std::mutex> tLock(m_tMutex);
    m_tChanged.wait(tLock, [this] { return m_iFirstOutputFrame >= 0 || m_bEnded; });
    return m_iFirstOutputFrame;
}

size_t SecondHalfDecoding::Copy(size_t uiFrom, size_t uiCount, std::vector<int16_t>& rOut) {
    const size_t uiChannels = static_cast<size_t>(m_tPlan.iOutputChannels);
    std::unique_lock<std::mutex> tLock(m_tMutex);
    // Waits for all it asks for: waking for every block the decoding appends costs far more.
    m_uiAwaitedSamples = (uiFrom + uiCount) * uiChannels;
    m_tChanged.wait(tLock, [&] { return m_bEnded || m_tSamples.Size() >= m_uiAwaitedSamples; });
    m_uiAwaitedSamples = 0;
    const size_t uiHave = m_tSamples.Size() / uiChannels;
    // If decoding ended short, the copy is cut to what was stored. With 120 frames stored and
    // uiFrom 100, a count of 50 copies 20, while uiFrom 130 copies none.
    const size_t uiCopied = uiHave > uiFrom ? std::min(uiCount, uiHave - uiFrom) : 0;
    const int16_t* pFirst = m_tSamples.Data() + uiFrom * uiChannels;
    rOut.assign(pFirst, pFirst + uiCopied * uiChannels);
    return uiCopied;
}

bool SecondHalfDecoding::Failed() const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    return m_bFailed;
}

std::string SecondHalfDecoding::GetError() const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    return m_sError;
}

bool SecondHalfDecoding::SkippedBefore(size_t uiFrame) const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    return m_uiFirstSkipFrame < uiFrame;
}

FFmpegAudioReader::DecodeSkips SecondHalfDecoding::GetDecodeSkips() const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    return m_tSkips;
}

void SecondHalfDecoding::Run() {
    FFmpegAudioReader tReader;
    std::string sError;
    bool bDecoded = false;
    try {
        bDecoded = Decode(tReader, sError);
    } catch (...) {
        // Nothing may leave the thread; the reader decodes on by itself.
        sError = "Error decoding audio frame";
    }
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        m_bEnded = true;
        // These are published under one lock, so a woken waiter sees the end, outcome, error and
        // skips together.
        m_bFailed = !bDecoded;
        m_sError = sError;
        m_tSkips = tReader.GetDecodeSkips();
    }
    m_tChanged.notify_all();
}

bool SecondHalfDecoding::Decode(FFmpegAudioReader& rReader, std::string& rsError) {
    rReader.SetOutputSampleRate(m_tPlan.iOutputSampleRate);
    rReader.SetOutputChannels(m_tPlan.iOutputChannels);
    if (!rReader.OpenSecondHalf(m_tPlan.sPath, m_tPlan.iSeekTimestamp)) {
        rsError = rReader.GetError();
        return false;
    }
    {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        // The origin is given to the reader before any packet is read. A stop during this wait
        // ends decoding as a failure without reading.
        m_tChanged.wait(tLock, [this] { return m_bOriginSet || m_bStopping; });
        if (m_bStopping) {
            return false;
        }
        rReader.SetSecondHalfOrigin(m_iOrigin);
    }
    bool bFirstKnown = false;
    while (!rReader.IsFinished()) {
        const int16_t* pData = nullptr;
        size_t uiFrames = 0;
        if (!rReader.Read(&pData, &uiFrames)) {
            rsError = rReader.GetError();
            return false;
        }
        // Published once, as soon as the reader has chosen it, to wake WaitForFirstOutputFrame.
        if (!bFirstKnown && rReader.GetSecondHalfFirstOutputFrame() >= 0) {
            bFirstKnown = true;
            {
                std::lock_guard<std::mutex> tLock(m_tMutex);
                m_iFirstOutputFrame = rReader.GetSecondHalfFirstOutputFrame();
            }
            m_tChanged.notify_all();
        }
        // Only this thread writes this value; the write is locked because SkippedBefore reads it.
        // It counts the frames stored before this read's data, so the skipped packet lies before
        // that frame.
        if (m_uiFirstSkipFrame == SIZE_MAX && rReader.GetDecodeSkips().uiPackets > 0) {
            std::lock_guard<std::mutex> tLock(m_tMutex);
            m_uiFirstSkipFrame = m_tSamples.Size() / static_cast<size_t>(m_tPlan.iOutputChannels);
        }
        if (uiFrames > 0 && !Append(pData, uiFrames, rsError)) {
            return false;
        }
    }
    return true;
}

bool SecondHalfDecoding::Append(const int16_t* pData, size_t uiFrames, std::string& rsError) {
    const size_t uiChannels = static_cast<size_t>(m_tPlan.iOutputChannels);
    bool bWake = false;
    {
        std::lock_guard<std::mutex> tLock(m_tMutex);
        // Returning false here ends Decode at its next block, so the destructor's join does not
        // wait for the whole file.
        if (m_bStopping) {
            return false;
        }
        // The first call maps room for all expected frames at once. Later calls return at once
        // while that room suffices, and Append doubles the room past it.
        if (!m_tSamples.Reserve(m_tPlan.uiExpectedFrames * uiChannels) ||
            !m_tSamples.Append(pData, uiFrames * uiChannels)) {
            rsError = "Error decoding audio frame";
            AppendFfmpegErrorText(rsError, AVERROR(ENOMEM));
            return false;
        }
        // Notifies only when a Copy is waiting and its total is reached, not for every block.
        bWake = m_uiAwaitedSamples != 0 && m_tSamples.Size() >= m_uiAwaitedSamples;
    }
    if (bWake) {
        m_tChanged.notify_all();
    }
    return true;
}

} // namespace chromaprint
