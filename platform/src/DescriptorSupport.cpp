#include "DescriptorSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform::detail {
namespace {

// A bind or connect path that reaches `fileName` through the folder descriptor, so that neither
// a long folder path (sun_path holds 108 bytes) nor a folder renamed meanwhile matters.
std::error_code addressInFolder(int folder, const std::string& fileName, sockaddr_un& address) {
    const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + fileName;
    if (path.size() >= sizeof(address.sun_path)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return {};
}

// Whole-file write lock record for the open-file-description lock calls.
struct flock wholeFileWriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void UniqueFd::reset(int descriptor) {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    descriptor_ = descriptor;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

Deadline Deadline::after(std::chrono::milliseconds timeout) {
    Deadline deadline;
    // Waits beyond this are waits without limit; it keeps the end point clear of overflow.
    constexpr std::chrono::hours kLongestLimitedWait{24 * 365 * 100};
    if (timeout > kLongestLimitedWait) {
        return deadline;
    }
    deadline.limited_ = true;
    deadline.end_ = std::chrono::steady_clock::now() + timeout;
    return deadline;
}

bool Deadline::passed() const {
    return limited_ && std::chrono::steady_clock::now() >= end_;
}

int Deadline::pollTimeout() const {
    if (!limited_) {
        return -1;
    }
    const auto left = end_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Rounded up, so a wait never wakes just before the deadline and spins.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// Whether a wait is cut short by a signal, or wakes before its deadline, follows the scheduler and
// not what the caller asked; a coverage-guided fuzzer that counted those branches would steer by
// the machine's timing. So the wait stays out of coverage where the compiler can say so.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define KITRO_TIMING_ONLY __attribute__((no_sanitize("coverage")))
#endif
#endif
#ifndef KITRO_TIMING_ONLY
#define KITRO_TIMING_ONLY
#endif

KITRO_TIMING_ONLY
std::error_code waitForDescriptor(int descriptor, short events, const Deadline& deadline) {
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, deadline.pollTimeout());
        if (ready > 0) {
            return {};
        }
        if (ready == 0) {
            if (deadline.passed()) {
                return std::make_error_code(std::errc::timed_out);
            }
            continue;
        }
        if (errno != EINTR) {
            return lastError();
        }
    }
}

std::error_code openFolder(const std::string& path, UniqueFd& folder) {
    if (path.empty()) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    folder.reset(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.valid() ? std::error_code() : lastError();
}

std::error_code openOrCreateFolderAt(int parent, const char* name, mode_t mode, UniqueFd& folder) {
    // mkdirat never follows a link in the last component and fails on anything already there;
    // whatever is there is judged by the open below and the caller's checkFolder.
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST) {
        return lastError();
    }
    folder.reset(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder.valid() ? std::error_code() : lastError();
}

std::error_code checkFolder(int folder, uid_t owner, mode_t forbiddenModeBits) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) {
        return lastError();
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != owner || (info.st_mode & forbiddenModeBits)) {
        return std::make_error_code(std::errc::permission_denied);
    }
    return {};
}

std::error_code holdName(int folder, const std::string& lockFileName, UniqueFd& lock) {
    // O_NOFOLLOW: a link planted in place of the lock file is refused, never followed. The lock
    // file stays when the holder lets go: removing it would let a late opener lock a file that
    // is no longer the name's.
    UniqueFd file(::openat(folder, lockFileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
    if (!file.valid()) {
        return lastError();
    }
    struct flock request = wholeFileWriteLock();
    if (::fcntl(file.get(), F_OFD_SETLK, &request) != 0) {
        const int error = errno;
        return (error == EAGAIN || error == EACCES)
                   ? std::make_error_code(std::errc::address_in_use)
                   : std::error_code(error, std::generic_category());
    }
    lock = std::move(file);
    return {};
}

bool isNameHeld(int folder, const std::string& lockFileName) {
    UniqueFd file(::openat(folder, lockFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) {
        return false;
    }
    struct flock query = wholeFileWriteLock();
    if (::fcntl(file.get(), F_OFD_GETLK, &query) != 0) {
        return false;
    }
    return query.l_type != F_UNLCK;
}

std::error_code bindInFolder(int folder, const std::string& socketFileName, int type,
                             UniqueFd& socket) {
    sockaddr_un address{};
    if (const std::error_code error = addressInFolder(folder, socketFileName, address)) {
        return error;
    }
    if (::unlinkat(folder, socketFileName.c_str(), 0) != 0 && errno != ENOENT) {
        return lastError();
    }
    UniqueFd created(::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!created.valid()) {
        return lastError();
    }
    if (::bind(created.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return lastError();
    }
    socket = std::move(created);
    return {};
}

std::error_code connectInFolder(int folder, const std::string& socketFileName, int type,
                                UniqueFd& socket) {
    sockaddr_un address{};
    if (const std::error_code error = addressInFolder(folder, socketFileName, address)) {
        return error;
    }
    UniqueFd created(::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!created.valid()) {
        return lastError();
    }
    // A non-blocking AF_UNIX connect never sleeps, so it is not interrupted either.
    if (::connect(created.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
        0) {
        return errno == ENOENT ? std::make_error_code(std::errc::connection_refused) : lastError();
    }
    socket = std::move(created);
    return {};
}

} // namespace platform::detail
