#include "postkit/LogCapture.h"

#include "CapturingThread.h"

namespace postkit {

std::vector<std::string>*& CaptureOfThisThread() {
    thread_local std::vector<std::string>* t_pLines = nullptr;
    return t_pLines;
}

ThreadLogCapture::ThreadLogCapture() {
    CaptureOfThisThread() = &m_tLines;
}

ThreadLogCapture::~ThreadLogCapture() {
    CaptureOfThisThread() = nullptr;
}

std::vector<std::string> ThreadLogCapture::TakeLines() {
    std::vector<std::string> tLines;
    tLines.swap(m_tLines);
    return tLines;
}

} // namespace postkit
