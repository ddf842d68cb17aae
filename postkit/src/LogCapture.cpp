/*
 * Holds the log lines one thread writes while a ThreadLogCapture lives on it, up to a byte limit
 * fixed when the capture is made. ILogger::Log finds the capture through CaptureOfThisThread and
 * passes each line to Keep. An optional holder then chooses, line by line, to hold it, to write it
 * after everything held before it, or to drop it along with all held lines. The holder hears of
 * every byte let go.
 */
#include "postkit/LogCapture.h"

#include "ByteLimitSetting.h"
#include "CapturingThread.h"

namespace postkit {

namespace {

ByteLimitSetting& CaptureByteLimit() {
    static ByteLimitSetting s_tLimit(ThreadLogCapture::kDefaultByteLimit);
    return s_tLimit;
}

} // namespace

ThreadLogCapture*& CaptureOfThisThread() {
    thread_local ThreadLogCapture* t_pCapture = nullptr;
    return t_pCapture;
}

ThreadLogCapture::ThreadLogCapture(std::atomic<bool>* pFull, CaptureHolder* pHolder)
    : m_uiByteLimit(CaptureByteLimit().Get()), m_pFull(pFull), m_pHolder(pHolder) {
    CaptureOfThisThread() = this;
}

ThreadLogCapture::~ThreadLogCapture() {
    // Cleared before the held lines are let go, so a log call this thread makes from here on is
    // written rather than kept.
    CaptureOfThisThread() = nullptr;
    LetGoOfHeldLines();
}

HeldLogLines ThreadLogCapture::TakeLines() {
    return std::move(m_tLines);
}

void ThreadLogCapture::Keep(std::string&& sLine) {
    if (m_bFull) {
        return;
    }
    const size_t uiCost = HeldLogLines::CostOf(sLine);
    // With a limit of 100 and 90 bytes held, a line costing 20 fills the capture: all held lines
    // go and every later line is dropped.
    if (uiCost > m_uiByteLimit - m_tLines.Bytes()) {
        m_bFull = true;
        LetGoOfHeldLines();
        if (m_pFull != nullptr) {
            m_pFull->store(true);
        }
        return;
    }
    switch (m_pHolder != nullptr ? m_pHolder->Place(uiCost) : CaptureHolder::Choice::Hold) {
    case CaptureHolder::Choice::Hold:
        m_tLines.Add(std::move(sLine));
        return;
    case CaptureHolder::Choice::WriteNow:
        // Held lines are written first, so the log keeps this thread's order.
        WriteCapturedLines(m_tLines);
        LetGoOfHeldLines();
        WriteCapturedLines({sLine});
        return;
    case CaptureHolder::Choice::LetGo:
        LetGoOfHeldLines();
        return;
    }
}

void ThreadLogCapture::LetGoOfHeldLines() {
    // Let go of before the holder hears of it, so what is held never passes what it allows.
    const size_t uiHeld = m_tLines.Bytes();
    m_tLines.Clear();
    if (m_pHolder != nullptr && uiHeld != 0) {
        m_pHolder->Released(uiHeld);
    }
}

void ThreadLogCapture::SetByteLimit(size_t uiBytes) {
    CaptureByteLimit().Set(uiBytes);
}

} // namespace postkit
