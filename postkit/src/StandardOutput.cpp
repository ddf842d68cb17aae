#include "postkit/StandardOutput.h"

#include "SigpipeBlock.h"
#include "StandardOutputStop.h"

#include <atomic>
#include <cstdio>

namespace postkit {

namespace {

// Set once standard output's reader has gone, until the streams move to another file.
std::atomic<bool> g_bStopped{false};
// The writer that found it gone, until the log has said so.
std::atomic<const char*> g_pszStopNotice{nullptr};

} // namespace

void WriteStandardOutputLine(const std::string& sLine) {
    if (g_bStopped) {
        return;
    }
    bool bReaderGone = false;
    {
        // One line at a time, so that the failure seen is this line's.
        flockfile(stdout);
        SigpipeBlock tBlock;
        fwrite_unlocked(sLine.data(), 1, sLine.size(), stdout);
        fputc_unlocked('\n', stdout);
        fflush_unlocked(stdout);
        bReaderGone = ferror_unlocked(stdout) != 0 && tBlock.ConsumeRaisedSigpipe();
        funlockfile(stdout);
    }
    if (bReaderGone && !g_bStopped.exchange(true)) {
        g_pszStopNotice = __PRETTY_FUNCTION__;
        WriteStandardOutputStopNotice();
    }
}

void ResumeStandardOutput() {
    // The error a broken pipe left on the stream belongs to the file standard output has left.
    std::clearerr(stdout);
    g_pszStopNotice = nullptr;
    g_bStopped = false;
}

const char* TakeStandardOutputStopNotice() {
    return g_pszStopNotice.exchange(nullptr);
}

} // namespace postkit
