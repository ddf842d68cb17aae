#include "platform/NamedMutex.h"

#include "platform/Crypto.h"
#include "platform/KnownFolders.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

// flock has no time-out of its own. A waiter blocks in the kernel, so it is woken the moment the
// holder lets go, and a per-thread timer interrupts the wait at the deadline with a signal whose
// handler does nothing. The timer fires again every few milliseconds after the deadline, so a
// signal that arrives just before flock starts to block cannot leave the wait without an end.
constexpr std::chrono::milliseconds kRepeatAfterDeadline{5};

// When the signal is taken by someone else, waiters poll instead, with a growing pause.
constexpr std::chrono::microseconds kFirstPause{20};
constexpr std::chrono::microseconds kLongestPause{1000};

void ignoreWakeSignal(int) {}

int wakeSignal() {
    return SIGRTMIN + 3;
}

// Installs the do-nothing handler once, without SA_RESTART so the signal ends a blocked flock.
bool wakeSignalReady() {
    static const bool ready = [] {
        struct sigaction current {};
        if (::sigaction(wakeSignal(), nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            return false;
        }
        struct sigaction action {};
        action.sa_handler = &ignoreWakeSignal;
        ::sigemptyset(&action.sa_mask);
        return ::sigaction(wakeSignal(), &action, nullptr) == 0;
    }();
    return ready;
}

timespec toTimespec(std::chrono::nanoseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((duration - seconds).count())};
}

bool pollForLock(int descriptor, std::chrono::steady_clock::time_point deadline) {
    auto pause = kFirstPause;
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

// Holders keep the mutex for a few microseconds (one log line), so a waiter first tries again
// every few microseconds for a short while, staying on the processor: it takes the mutex soon
// after it is let go, instead of falling asleep in the kernel and being woken long after another
// writer has taken it again.
constexpr int kSpinTries = 20;
constexpr std::chrono::microseconds kSpinPause{5};

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

bool spinForLock(int descriptor, std::chrono::steady_clock::time_point deadline) {
    for (int attempt = 0; attempt < kSpinTries; ++attempt) {
        const auto resume = std::chrono::steady_clock::now() + kSpinPause;
        if (resume >= deadline) {
            return false;
        }
        while (std::chrono::steady_clock::now() < resume) {
            relaxProcessor();
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK) {
            return false;
        }
    }
    return false;
}

// The wake-up timer of the calling thread, made on the thread's first wait that has to block and
// kept until the thread ends: a wait then only arms and disarms it, where making and deleting a
// timer for every wait would cost four more system calls on every line that meets a writer of
// another process.
class WakeTimer {
public:
    ~WakeTimer() {
        if (made_) {
            ::timer_delete(timer_);
        }
    }

    // Arms the timer to signal this thread after `remaining`, and again every few milliseconds
    // after that; false when no timer can be made.
    bool arm(std::chrono::nanoseconds remaining) {
        if (!made_ && !make()) {
            return false;
        }
        itimerspec schedule{};
        schedule.it_value = toTimespec(std::max<std::chrono::nanoseconds>(remaining, kFirstPause));
        schedule.it_interval = toTimespec(kRepeatAfterDeadline);
        return ::timer_settime(timer_, 0, &schedule, nullptr) == 0;
    }

    void disarm() {
        const itimerspec stopped{};
        ::timer_settime(timer_, 0, &stopped, nullptr);
    }

    // A child of fork starts without the parent's timers, on a thread of another id.
    void forgetAfterFork() { made_ = false; }

private:
    bool make();

    timer_t timer_{};
    bool made_ = false;
};

thread_local WakeTimer threadWakeTimer;

bool WakeTimer::make() {
    static const bool forkHandled =
        ::pthread_atfork(nullptr, nullptr, [] { threadWakeTimer.forgetAfterFork(); }) == 0;
    if (!forkHandled) {
        return false;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wakeSignal();
    event._sigev_un._tid = ::gettid();
    made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    return made_;
}

bool blockForLock(int descriptor, std::chrono::steady_clock::time_point deadline) {
    if (!threadWakeTimer.arm(deadline - std::chrono::steady_clock::now())) {
        return pollForLock(descriptor, deadline);
    }
    sigset_t wake{};
    sigset_t previous{};
    ::sigemptyset(&wake);
    ::sigaddset(&wake, wakeSignal());
    ::pthread_sigmask(SIG_UNBLOCK, &wake, &previous);

    bool locked = false;
    for (;;) {
        if (::flock(descriptor, LOCK_EX) == 0) {
            locked = true;
            break;
        }
        if (errno != EINTR || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    // Signals still queued are taken by the handler before the mask is put back; a thread that
    // did not block the signal keeps its mask as it is.
    threadWakeTimer.disarm();
    if (::sigismember(&previous, wakeSignal()) == 1) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return locked;
}

} // namespace

std::string NamedMutex::lockFileName(const std::string& name) {
    const std::string digest = sha256Hex(name);
    return digest.empty() ? std::string() : "mutex-" + digest + ".lock";
}

NamedMutex::NamedMutex(const std::string& name) {
    const std::string folder = runtimeFolder();
    const std::string fileName = lockFileName(name);
    if (folder.empty() || fileName.empty()) {
        return;
    }
    // O_NOFOLLOW: a link planted in place of the lock file is refused, never followed.
    descriptor_ = ::open((folder + "/" + fileName).c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

NamedMutex::~NamedMutex() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds timeout) {
    if (descriptor_ < 0) {
        return false;
    }
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK || timeout <= std::chrono::milliseconds::zero()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (spinForLock(descriptor_, deadline)) {
        return true;
    }
    return wakeSignalReady() ? blockForLock(descriptor_, deadline)
                             : pollForLock(descriptor_, deadline);
}

void NamedMutex::unlock() {
    if (descriptor_ >= 0) {
        ::flock(descriptor_, LOCK_UN);
    }
}

} // namespace platform
