/*
 * Keeps a single running instance through an exclusive, non-blocking flock on a lock file, and
 * carries quit requests through an eventfd. The SIGTERM and SIGINT handlers and Signal each add
 * one to its counter. Wait blocks in read until the counter is nonzero, retrying reads that a
 * signal interrupts. The handler reaches the descriptor through a global that each constructor
 * sets, so signals reach the channel made last.
 */
#include "ServiceInstance.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace {

// Named after the window class that marks the single instance elsewhere.
constexpr const char* kLockFileName = "ESCALATEDPRIVILEGEFILEOPERATIONDAEMON.lock";

// The quit channel that the signal handlers write to.
int g_quitDescriptor = -1;

void SignalQuit(int descriptor) {
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = ::write(descriptor, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

extern "C" void OnQuitSignal(int) {
    // Saved and restored so that the interrupted code does not see errno changed by the handler's
    // write.
    const int savedErrno = errno;
    SignalQuit(g_quitDescriptor);
    errno = savedErrno;
}

} // namespace

SingleInstanceLock::~SingleInstanceLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::error_code SingleInstanceLock::Acquire(const std::string& folder) {
    path_ = folder + "/" + kLockFileName;
    descriptor_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

QuitChannel::QuitChannel() : descriptor_(::eventfd(0, EFD_CLOEXEC)) {
    g_quitDescriptor = descriptor_;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QuitChannel::~QuitChannel() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::close(descriptor_);
}

void QuitChannel::Signal() const {
    SignalQuit(descriptor_);
}

void QuitChannel::Wait() const {
    uint64_t count = 0;
    while (::read(descriptor_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}
