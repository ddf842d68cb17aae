// Test support: a FIFO that tells whether anybody opened it for reading, and never lets such a
// reader wait for good.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace soundalign::test {

// Makes a FIFO at a path in a test's private folder. A watcher keeps trying to open its writing
// end without blocking, which succeeds only while someone has the FIFO open for reading; it then
// closes that end at once, so the reader sees the end of input instead of waiting forever, and the
// opening is remembered.
class WatchedFifo {
public:
    explicit WatchedFifo(std::string sPath);
    ~WatchedFifo();

    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    const std::string& Path() const { return m_sPath; }

    // True when the FIFO could be made (a failure is also reported to the running test).
    bool IsMade() const { return m_bMade; }

    // True once somebody had the FIFO open for reading.
    bool WasOpenedForReading() const { return m_bOpened; }

private:
    void Watch();

    std::string m_sPath;
    bool m_bMade = false;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bStop{false};
    std::thread m_tWatcher;
};

} // namespace soundalign::test
