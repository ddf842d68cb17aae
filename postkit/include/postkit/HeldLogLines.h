// Log lines held back to be written later, and what all such lines take in memory across the
// process while they are held: the figure that bounds on held-back lines are checked against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace postkit {

class HeldLogLines {
public:
    HeldLogLines() = default;
    // Lets go of the lines still held.
    ~HeldLogLines();

    HeldLogLines(HeldLogLines&& tOther) noexcept;
    HeldLogLines& operator=(HeldLogLines&& tOther) noexcept;
    HeldLogLines(const HeldLogLines&) = delete;
    HeldLogLines& operator=(const HeldLogLines&) = delete;

    // What a line costs in memory while held, not only its text: a work that logs a short line
    // per packet holds mostly bookkeeping.
    static size_t CostOf(const std::string& sLine) {
        return sLine.capacity() + sizeof(std::string);
    }

    void Add(std::string&& sLine);
    // Lets go of every line.
    void Clear();

    const std::vector<std::string>& Lines() const { return m_tLines; }
    size_t size() const { return m_tLines.size(); }
    bool empty() const { return m_tLines.empty(); }
    // The cost of the lines held, by CostOf.
    size_t Bytes() const { return m_uiBytes; }

    // Bytes of all lines held in the process now, and the most held at once since the last
    // reset: what tests of the bounds measure.
    static size_t HeldInProcess();
    static size_t PeakInProcess();
    static void ResetPeakInProcess();

private:
    std::vector<std::string> m_tLines;
    size_t m_uiBytes = 0;
};

} // namespace postkit
