// Holds back the log lines of one thread, so that work done ahead on a helper thread is logged
// later, where and when its result is used, as if it had been done there.
#pragma once

#include <string>
#include <vector>

namespace postkit {

// While it lives, ILogger::Log on the thread that made it keeps each line instead of writing it,
// formatted as at that moment: the level threshold, the length cut and the thread's own id are
// applied then. One capture per thread at a time.
class ThreadLogCapture {
public:
    ThreadLogCapture();
    ~ThreadLogCapture();

    ThreadLogCapture(const ThreadLogCapture&) = delete;
    ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

    // The lines kept so far, in order; the capture goes on empty.
    std::vector<std::string> TakeLines();

private:
    std::vector<std::string> m_tLines;
};

// Writes lines kept by a capture to the log, in order, as one block. Lines kept while no logger
// existed were written as warnings already; a log replaced since takes them as they are.
void WriteCapturedLines(const std::vector<std::string>& tLines);

} // namespace postkit
