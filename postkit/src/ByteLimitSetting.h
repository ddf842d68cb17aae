// A process-wide byte limit for the objects made after it is set: tests lower it to reach a
// bound quickly.
#pragma once

#include <atomic>
#include <cstddef>

namespace postkit {

class ByteLimitSetting {
public:
    explicit ByteLimitSetting(size_t uiDefault) : m_uiDefault(uiDefault), m_uiLimit(uiDefault) {}

    size_t Get() const { return m_uiLimit.load(); }
    // 0 restores the default.
    void Set(size_t uiBytes) { m_uiLimit = uiBytes != 0 ? uiBytes : m_uiDefault; }

private:
    const size_t m_uiDefault;
    std::atomic<size_t> m_uiLimit;
};

} // namespace postkit
