// Keeps a write to a pipe whose reader has gone from raising SIGPIPE, which would end the host
// process the library is loaded into, without touching the host's own SIGPIPE handling.
#pragma once

#include <signal.h>

namespace postkit {

// While it lives, SIGPIPE is blocked on the calling thread only: a write there to a pipe nobody
// reads fails with EPIPE, and the signal it raises stays pending. Wrap each write in one.
class SigpipeBlock {
public:
    SigpipeBlock();
    // Restores the thread's signal mask.
    ~SigpipeBlock();

    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // After a failed write: true when the write raised SIGPIPE (its pipe's reader has gone),
    // which is then consumed. A SIGPIPE already pending before the block is left to the host.
    bool ConsumeRaisedSigpipe() const;

private:
    sigset_t m_tPreviousMask;
    bool m_bPendingBefore = false;
};

} // namespace postkit
