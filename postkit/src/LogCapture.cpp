#include "postkit/LogCapture.h"

#include "CapturingThread.h"

namespace postkit {

namespace {

std::atomic<size_t>& ByteLimitSetting() {
    static std::atomic<size_t> s_uiLimit{ThreadLogCapture::kDefaultByteLimit};
    return s_uiLimit;
}

} // namespace

ThreadLogCapture*& CaptureOfThisThread() {
    thread_local ThreadLogCapture* t_pCapture = nullptr;
    return t_pCapture;
}

ThreadLogCapture::ThreadLogCapture(std::atomic<bool>* pFull)
    : m_uiByteLimit(ByteLimitSetting().load()), m_pFull(pFull) {
    CaptureOfThisThread() = this;
}

ThreadLogCapture::~ThreadLogCapture() {
    CaptureOfThisThread() = nullptr;
}

std::vector<std::string> ThreadLogCapture::TakeLines() {
    std::vector<std::string> tLines;
    tLines.swap(m_tLines);
    m_uiHeldBytes = 0;
    return tLines;
}

void ThreadLogCapture::Keep(std::string&& sLine) {
    if (m_bFull) {
        return;
    }
    // What the line costs in memory, not only its text: a work that logs a short line per packet
    // holds mostly bookkeeping.
    const size_t uiLineBytes = sLine.capacity() + sizeof(std::string);
    if (uiLineBytes > m_uiByteLimit - m_uiHeldBytes) {
        m_bFull = true;
        std::vector<std::string>().swap(m_tLines);
        m_uiHeldBytes = 0;
        if (m_pFull != nullptr) {
            m_pFull->store(true);
        }
        return;
    }
    m_tLines.push_back(std::move(sLine));
    m_uiHeldBytes += uiLineBytes;
}

void ThreadLogCapture::SetByteLimit(size_t uiBytes) {
    ByteLimitSetting() = uiBytes != 0 ? uiBytes : kDefaultByteLimit;
}

} // namespace postkit
