/*
 * Blocks SIGPIPE on the calling thread for one write and notes whether one was already pending, so
 * that a SIGPIPE the write raised can afterwards be told apart and taken with a zero-timeout wait.
 */
#include "SigpipeBlock.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace postkit {

namespace {

sigset_t OnlySigpipe() {
    sigset_t tSet;
    sigemptyset(&tSet);
    sigaddset(&tSet, SIGPIPE);
    return tSet;
}

bool IsSigpipePending() {
    sigset_t tPending;
    sigemptyset(&tPending);
    return sigpending(&tPending) == 0 && sigismember(&tPending, SIGPIPE) == 1;
}

} // namespace

SigpipeBlock::SigpipeBlock() {
    const sigset_t tSigpipe = OnlySigpipe();
    pthread_sigmask(SIG_BLOCK, &tSigpipe, &m_tPreviousMask);
    m_bPendingBefore = IsSigpipePending();
}

SigpipeBlock::~SigpipeBlock() {
    pthread_sigmask(SIG_SETMASK, &m_tPreviousMask, nullptr);
}

bool SigpipeBlock::ConsumeRaisedSigpipe() const {
    if (m_bPendingBefore || !IsSigpipePending()) {
        return false;
    }
    const sigset_t tSigpipe = OnlySigpipe();
    const timespec tNoWait{0, 0};
    const int iError = errno;
    int iSignal = -1;
    do {
        // A zero timeout takes a pending signal without waiting; errno is saved around it so the
        // caller still sees the write's error.
        iSignal = sigtimedwait(&tSigpipe, nullptr, &tNoWait);
    } while (iSignal < 0 && errno == EINTR);
    errno = iError;
    return iSignal == SIGPIPE;
}

} // namespace postkit
