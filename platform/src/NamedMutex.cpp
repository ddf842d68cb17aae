#include "platform/NamedMutex.h"

#include "platform/Crypto.h"
#include "platform/KnownFolders.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

// Length of the kernel's boot id, a UUID in text.
constexpr std::size_t kBootIdSize = 36;

// The contents of a lock file: the id of the boot in which its mutex was set up, then the mutex.
// The id is written last, once the mutex is set up. A file that is empty (new, or left by a
// version that only locked the file), whose set-up was cut short, or that was kept over a reboot
// is set up again: a mutex held when the machine stopped was never released, and no process of
// this boot can be using it.
struct SharedLock {
    char bootId[kBootIdSize];
    pthread_mutex_t mutex;
};

namespace {

// Set-up takes a flock on the lock file for a few microseconds. It is waited for a bounded
// time, so a process stopped while holding it can only cost this object its mutex, never hang
// the program.
constexpr int kSetUpTries = 2000;
constexpr std::chrono::milliseconds kSetUpPause{1};

// Holders keep the mutex for a few microseconds (one log line), so a waiter tries again for a
// short while on the processor before it sleeps: it takes the mutex soon after it is let go,
// instead of being woken long after another writer has taken it again.
constexpr std::chrono::microseconds kSpinTime{50};
constexpr int kPausesBetweenTries = 16;

bool takeSetUpLock(int descriptor) {
    for (int attempt = 0; attempt < kSetUpTries; ++attempt) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        std::this_thread::sleep_for(kSetUpPause);
    }
    return false;
}

// Process-shared, so its waiters sleep on the file's page whatever their address space; robust,
// so a holder that dies hands it to the next locker instead of keeping it for ever.
bool setUpMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    if (::pthread_mutexattr_init(&attributes) != 0) {
        return false;
    }
    const bool ready = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                       ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                       ::pthread_mutex_init(mutex, &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
    return ready;
}

// The kernel's id of the running boot, read once; where it cannot be read, a fixed text that a
// new, zero-filled lock file never holds.
const std::string& currentBootId() {
    static const std::string id = [] {
        std::string text(kBootIdSize, '-');
        const int descriptor = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            (void)!::read(descriptor, text.data(), text.size());
            ::close(descriptor);
        }
        return text;
    }();
    return id;
}

// Runs under the set-up lock, which orders one process's set-up before another's look at it.
SharedLock* mapSharedLock(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    // A new file gets its blocks allocated, not just its size set: touching a page of a sparse
    // file on a full disk would kill the process, where this fails with ENOSPC. Only a new one:
    // where the file system cannot allocate, the C library writes zeros instead, which must never
    // meet a mutex in use.
    if (static_cast<std::size_t>(info.st_size) < sizeof(SharedLock)) {
        const int allocated = ::posix_fallocate(descriptor, 0, sizeof(SharedLock));
        if (allocated != 0) {
            errno = allocated;
            return nullptr;
        }
    }
    void* mapped =
        ::mmap(nullptr, sizeof(SharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    auto* shared = static_cast<SharedLock*>(mapped);
    const std::string& bootId = currentBootId();
    if (std::memcmp(shared->bootId, bootId.data(), kBootIdSize) == 0) {
        return shared;
    }
    if (!setUpMutex(&shared->mutex)) {
        ::munmap(mapped, sizeof(SharedLock));
        return nullptr;
    }
    std::memcpy(shared->bootId, bootId.data(), kBootIdSize);
    return shared;
}

// Maps the lock file's mutex, setting it up when this is its first user; null with errno set
// when that cannot be done.
SharedLock* openSharedLock(int descriptor) {
    if (!takeSetUpLock(descriptor)) {
        return nullptr;
    }
    SharedLock* shared = mapSharedLock(descriptor);
    const int error = errno;
    ::flock(descriptor, LOCK_UN);
    errno = error;
    return shared;
}

// The answer of a lock call: taken, or taken from a holder that died (`ownerDied`), whose work
// it guarded may be unfinished; the mutex is made usable again and the new holder mends what
// needs mending.
bool taken(int result, pthread_mutex_t* mutex, bool& ownerDied) {
    ownerDied = result == EOWNERDEAD;
    if (ownerDied) {
        ::pthread_mutex_consistent(mutex);
        return true;
    }
    return result == 0;
}

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

bool spinForLock(pthread_mutex_t* mutex, std::chrono::steady_clock::time_point deadline,
                 bool& ownerDied) {
    const auto end = std::min(deadline, std::chrono::steady_clock::now() + kSpinTime);
    while (std::chrono::steady_clock::now() < end) {
        for (int pause = 0; pause < kPausesBetweenTries; ++pause) {
            relaxProcessor();
        }
        const int result = ::pthread_mutex_trylock(mutex);
        if (result != EBUSY) {
            return taken(result, mutex, ownerDied);
        }
    }
    return false;
}

// The thread sanitizer sees a timed lock only when it answers 0; a take-over from a dead holder
// is told to it by hand, or the later unlock would count as a fault.
void announceTakeOver(pthread_mutex_t* mutex) {
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
#else
    (void)mutex;
#endif
}

// Sleeps in the kernel until the holder lets go or the deadline passes. The timed lock counts on
// the wall clock (the only timed lock the thread sanitizer knows), so a wall clock set forward
// ends a wait early; it is then waited again for what is left on the steady clock.
bool blockForLock(pthread_mutex_t* mutex, std::chrono::steady_clock::time_point deadline,
                  bool& ownerDied) {
    for (;;) {
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count() + until.tv_nsec;
        until.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
        until.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        const int result = ::pthread_mutex_timedlock(mutex, &until);
        if (result == EOWNERDEAD) {
            announceTakeOver(mutex);
        }
        if (result != ETIMEDOUT) {
            return taken(result, mutex, ownerDied);
        }
    }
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
        error_ = EACCES;
        return;
    }
    // O_NOFOLLOW: a link planted in place of the lock file is refused, never followed.
    const int descriptor = ::open((folder + "/" + fileName).c_str(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) {
        shared_ = openSharedLock(descriptor);
    }
    error_ = shared_ == nullptr ? errno : 0;
    if (descriptor >= 0) {
        ::close(descriptor); // the mapping stays
    }
}

NamedMutex::~NamedMutex() {
    // A held mutex sits on the thread's list of robust mutexes, which must never point into
    // memory that is no longer mapped.
    unlock();
    if (shared_ != nullptr) {
        ::munmap(shared_, sizeof(SharedLock));
    }
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds timeout) {
    if (shared_ == nullptr) {
        return false;
    }
    if (held_) {
        return true; // not recursive: one unlock releases it
    }
    ownerDied_ = false;
    pthread_mutex_t* mutex = &shared_->mutex;
    const int result = ::pthread_mutex_trylock(mutex);
    if (result != EBUSY || timeout <= std::chrono::milliseconds::zero()) {
        held_ = taken(result, mutex, ownerDied_);
        return held_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    held_ = spinForLock(mutex, deadline, ownerDied_) || blockForLock(mutex, deadline, ownerDied_);
    return held_;
}

void NamedMutex::unlock() {
    if (held_) {
        held_ = false;
        ::pthread_mutex_unlock(&shared_->mutex);
    }
}

} // namespace platform
