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

HeldLogLines ThreadLogCapture::TakeLines() {
    return std::move(m_tLines);
}

void ThreadLogCapture::Keep(std::string&& sLine) {
    if (m_bFull) {
        return;
    }
    if (HeldLogLines::CostOf(sLine) > m_uiByteLimit - m_tLines.Bytes()) {
        m_bFull = true;
        m_tLines.Clear();
        if (m_pFull != nullptr) {
            m_pFull->store(true);
        }
        return;
    }
    m_tLines.Add(std::move(sLine));
}

void ThreadLogCapture::SetByteLimit(size_t uiBytes) {
    ByteLimitSetting() = uiBytes != 0 ? uiBytes : kDefaultByteLimit;
}

} // namespace postkit
