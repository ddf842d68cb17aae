// The share of memory that the log lines held back for one piece of work done ahead (a
// synchronisation's fingerprinting lanes) may take together, whichever capture holds them.
#pragma once

#include <cstddef>

namespace postkit {

// Not locked: its owner guards it with the lock that also guards what waits on it.
class LogHoldBudget {
public:
    // Bytes of held lines (by HeldLogLines::CostOf) a budget allows, unless set otherwise.
    static constexpr size_t kDefaultByteLimit = size_t{16} << 20;

    LogHoldBudget();

    // Whether lines costing uiBytes more still fit.
    bool Fits(size_t uiBytes) const { return uiBytes <= m_uiLimit - m_uiCharged; }
    // Whether the lines charged leave any room at all.
    bool HasRoom() const { return m_uiCharged < m_uiLimit; }
    void Charge(size_t uiBytes) { m_uiCharged += uiBytes; }
    void Release(size_t uiBytes) { m_uiCharged -= uiBytes; }

    // The limit of budgets made from now on (0: the default), for tests.
    static void SetByteLimit(size_t uiBytes);

private:
    const size_t m_uiLimit;
    size_t m_uiCharged = 0;
};

} // namespace postkit
