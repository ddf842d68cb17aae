/*
 * Gives each LogHoldBudget the process-wide byte limit as it stands when the budget is made;
 * SetByteLimit changes it only for budgets made later.
 */
#include "postkit/LogHoldBudget.h"

#include "ByteLimitSetting.h"

namespace postkit {

namespace {

ByteLimitSetting& BudgetByteLimit() {
    static ByteLimitSetting s_tLimit(LogHoldBudget::kDefaultByteLimit);
    return s_tLimit;
}

} // namespace

LogHoldBudget::LogHoldBudget() : m_uiLimit(BudgetByteLimit().Get()) {}

void LogHoldBudget::SetByteLimit(size_t uiBytes) {
    BudgetByteLimit().Set(uiBytes);
}

} // namespace postkit
