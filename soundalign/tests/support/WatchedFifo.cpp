#include "WatchedFifo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace soundalign::test {

namespace {

constexpr std::chrono::milliseconds kWatchInterval{20};

} // namespace

WatchedFifo::WatchedFifo(std::string sPath) : m_sPath(std::move(sPath)) {
    if (::mkfifo(m_sPath.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the FIFO " << m_sPath << ": " << std::strerror(errno);
        return;
    }
    m_bMade = true;
    m_tWatcher = std::thread(&WatchedFifo::Watch, this);
}

WatchedFifo::~WatchedFifo() {
    m_bStop = true;
    if (m_tWatcher.joinable()) {
        m_tWatcher.join();
    }
}

void WatchedFifo::Watch() {
    while (!m_bStop) {
        // Without O_NONBLOCK this open would wait for a reader; with it, it fails (ENXIO) while
        // there is none.
        const int iWriter = ::open(m_sPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (iWriter >= 0) {
            m_bOpened = true;
            ::close(iWriter);
        }
        std::this_thread::sleep_for(kWatchInterval);
    }
}

} // namespace soundalign::test
