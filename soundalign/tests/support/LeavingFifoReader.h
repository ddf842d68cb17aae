// Test support: a FIFO whose one reader takes a few bytes and then goes away, as a log viewer
// that is closed while the log is still being written.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace soundalign::test {

// Makes a FIFO at a path in a test's private folder and opens it for reading at once (so a writer
// that never waits can open it). A thread reads until it has uiBytes bytes, or a time-out passes,
// and then closes its end for good.
class LeavingFifoReader {
public:
    LeavingFifoReader(std::string sPath, size_t uiBytes);
    ~LeavingFifoReader();

    LeavingFifoReader(const LeavingFifoReader&) = delete;
    LeavingFifoReader& operator=(const LeavingFifoReader&) = delete;

    // True when the FIFO was made and opened (a failure is also reported to the running test).
    bool IsOpen() const { return m_iReader >= 0; }

    // Waits until the reader has gone; true when it had read all it wanted first.
    bool LeftAfterReading();

private:
    void Read();

    std::string m_sPath;
    size_t m_uiWanted;
    int m_iReader = -1;
    std::atomic<bool> m_bReadAll{false};
    std::thread m_tReader;
};

} // namespace soundalign::test
