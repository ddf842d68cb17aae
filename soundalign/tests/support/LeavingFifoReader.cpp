#include "LeavingFifoReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace soundalign::test {

namespace {

constexpr std::chrono::milliseconds kPollInterval{5};
// Bounds the wait for the writer, so that a writer that never comes fails instead of hanging.
constexpr std::chrono::seconds kTimeout{60};

} // namespace

LeavingFifoReader::LeavingFifoReader(std::string sPath, size_t uiBytes)
    : m_sPath(std::move(sPath)), m_uiWanted(uiBytes) {
    if (::mkfifo(m_sPath.c_str(), 0600) != 0) {
        ADD_FAILURE() << "cannot make the FIFO " << m_sPath << ": " << std::strerror(errno);
        return;
    }
    // Close-on-exec: a program started by the test must not hold a reading end of its own.
    m_iReader = ::open(m_sPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_iReader < 0) {
        ADD_FAILURE() << "cannot open the FIFO " << m_sPath << ": " << std::strerror(errno);
        return;
    }
    m_tReader = std::thread(&LeavingFifoReader::Read, this);
}

LeavingFifoReader::~LeavingFifoReader() {
    LeftAfterReading();
}

bool LeavingFifoReader::LeftAfterReading() {
    if (m_tReader.joinable()) {
        m_tReader.join();
    }
    return m_bReadAll;
}

void LeavingFifoReader::Read() {
    const auto tDeadline = std::chrono::steady_clock::now() + kTimeout;
    size_t uiRead = 0;
    char szChunk[64];
    while (uiRead < m_uiWanted && std::chrono::steady_clock::now() < tDeadline) {
        // Never more than wanted: what is left in the pipe is lost with the reader.
        const ssize_t iBytes =
            ::read(m_iReader, szChunk, std::min(sizeof(szChunk), m_uiWanted - uiRead));
        if (iBytes > 0) {
            uiRead += static_cast<size_t>(iBytes);
        } else {
            // No writer yet (0) or nothing written yet (EAGAIN).
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    m_bReadAll = uiRead >= m_uiWanted;
    ::close(m_iReader);
}

} // namespace soundalign::test
