#include "postkit/LogHoldBudget.h"

#include <atomic>

namespace postkit {

namespace {

std::atomic<size_t>& ByteLimitSetting() {
    static std::atomic<size_t> s_uiLimit{LogHoldBudget::kDefaultByteLimit};
    return s_uiLimit;
}

} // namespace

LogHoldBudget::LogHoldBudget() : m_uiLimit(ByteLimitSetting().load()) {}

void LogHoldBudget::SetByteLimit(size_t uiBytes) {
    ByteLimitSetting() = uiBytes != 0 ? uiBytes : kDefaultByteLimit;
}

} // namespace postkit
