/*
 * Stores held lines with their cost. Each cost is added to a process-wide total and subtracted
 * when the lines are let go of, so HeldInProcess is the sum over all live holders. Each Add can
 * raise the peak.
 */
#include "postkit/HeldLogLines.h"

#include <atomic>

namespace postkit {

namespace {

std::atomic<size_t> g_uiHeldInProcess{0};
std::atomic<size_t> g_uiPeakInProcess{0};

void CountHeld(size_t uiBytes) {
    // fetch_add returns the old total, so adding uiBytes gives the new one: 100 held plus 40 gives
    // 140.
    const size_t uiHeld = g_uiHeldInProcess.fetch_add(uiBytes) + uiBytes;
    size_t uiPeak = g_uiPeakInProcess.load();
    // A failed exchange reloads uiPeak, so a larger peak set by another thread ends the loop.
    while (uiHeld > uiPeak && !g_uiPeakInProcess.compare_exchange_weak(uiPeak, uiHeld)) {
    }
}

} // namespace

HeldLogLines::~HeldLogLines() {
    Clear();
}

HeldLogLines::HeldLogLines(HeldLogLines&& tOther) noexcept
    : m_tLines(std::move(tOther.m_tLines)), m_uiBytes(tOther.m_uiBytes) {
    // The moved-from object must carry no bytes, or its destructor would subtract them a second
    // time.
    tOther.m_tLines.clear();
    tOther.m_uiBytes = 0;
}

HeldLogLines& HeldLogLines::operator=(HeldLogLines&& tOther) noexcept {
    if (this != &tOther) {
        Clear();
        m_tLines.swap(tOther.m_tLines);
        m_uiBytes = tOther.m_uiBytes;
        tOther.m_uiBytes = 0;
    }
    return *this;
}

void HeldLogLines::Add(std::string&& sLine) {
    const size_t uiCost = CostOf(sLine);
    m_tLines.push_back(std::move(sLine));
    m_uiBytes += uiCost;
    CountHeld(uiCost);
}

void HeldLogLines::Clear() {
    // Swapping with an empty vector frees the capacity too.
    std::vector<std::string>().swap(m_tLines);
    g_uiHeldInProcess.fetch_sub(m_uiBytes);
    m_uiBytes = 0;
}

size_t HeldLogLines::HeldInProcess() {
    return g_uiHeldInProcess.load();
}

size_t HeldLogLines::PeakInProcess() {
    return g_uiPeakInProcess.load();
}

void HeldLogLines::ResetPeakInProcess() {
    // The reset goes to what is held now, not zero.
    g_uiPeakInProcess = g_uiHeldInProcess.load();
}

} // namespace postkit
