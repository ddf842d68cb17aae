/*
 * Wraps each file system call the service uses so that it answers 0 or an errno value rather than
 * a result plus errno. Before touching the file system, each wrapper asks the process-wide fault
 * seam set by SetFaultForTesting. A non-zero verdict is returned as that call's failure, and an
 * exception from the seam passes out to the caller. Opening, reading and writing are retried on
 * EINTR, and every descriptor opened here is close-on-exec. Descriptor owns what is opened and
 * closes it when it is replaced or destroyed.
 */
#include "FileCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace file_calls {
namespace {

// A function-local static, built on first use and shared by every wrapper, so one
// SetFaultForTesting call affects all calls in the process.
Fault& CurrentFault() {
    static Fault fault;
    return fault;
}

// The seam's verdict for a call: 0 lets it run.
int Injected(const char* call, const std::string& name) {
    const Fault& fault = CurrentFault();
    return fault ? fault(call, name) : 0;
}

// 0 for a call that answered 0 or more, else its errno.
int Outcome(long result) {
    return result < 0 ? errno : 0;
}

} // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far moves into a temporary that closes it at the end of this
        // block. Self-assignment is skipped because it would close the very descriptor being kept.
        Descriptor old(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Hands ownership to the caller; leaving -1 means the destructor closes nothing afterwards.
int Descriptor::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int OpenAt(int folder, const std::string& name, int flags, Descriptor& opened, mode_t mode) {
    if (const int fault = Injected("openat", name)) {
        return fault;
    }
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    // On failure fd is -1, so opened ends up empty, and any descriptor it held before is closed by
    // the move assignment.
    opened = Descriptor(fd);
    return Outcome(fd);
}

int OpenWithoutLinks(const std::string& path, int flags, Descriptor& opened) {
    if (const int fault = Injected("openat2", path)) {
        return fault;
    }
    // Zero-initialised, so mode and the other fields are 0. RESOLVE_NO_SYMLINKS makes a link
    // anywhere on the path, the last name included, fail with ELOOP.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd;
    do {
        fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    opened = Descriptor(static_cast<int>(fd));
    return Outcome(fd);
}

int StatAt(int folder, const std::string& name, struct stat& status, int flags) {
    if (const int fault = Injected("fstatat", name)) {
        return fault;
    }
    return Outcome(::fstatat(folder, name.c_str(), &status, flags));
}

int Stat(int fd, struct stat& status) {
    if (const int fault = Injected("fstat", "")) {
        return fault;
    }
    return Outcome(::fstat(fd, &status));
}

int MakeFolderAt(int folder, const std::string& name, mode_t mode) {
    if (const int fault = Injected("mkdirat", name)) {
        return fault;
    }
    return Outcome(::mkdirat(folder, name.c_str(), mode));
}

int RemoveAt(int folder, const std::string& name, int flags) {
    if (const int fault = Injected("unlinkat", name)) {
        return fault;
    }
    return Outcome(::unlinkat(folder, name.c_str(), flags));
}

int RenameAt(int folder, const std::string& from, const std::string& to) {
    // The seam judges a rename by its destination name, not its source.
    if (const int fault = Injected("renameat", to)) {
        return fault;
    }
    return Outcome(::renameat(folder, from.c_str(), folder, to.c_str()));
}

int ExchangeAt(int folder, const std::string& first, const std::string& second) {
    // As with RenameAt, the seam sees only the second name.
    if (const int fault = Injected("renameat2", second)) {
        return fault;
    }
    return Outcome(::renameat2(folder, first.c_str(), folder, second.c_str(), RENAME_EXCHANGE));
}

int ReadLinkAt(int folder, const std::string& name, std::string& target) {
    if (const int fault = Injected("readlinkat", name)) {
        return fault;
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
    if (length < 0) {
        return errno;
    }
    // readlinkat does not report a target's full length, so a result that fills the buffer may be
    // cut short and is refused. With PATH_MAX at 4096, the longest target accepted is 4095 bytes.
    if (static_cast<size_t>(length) == sizeof buffer) {
        return ENAMETOOLONG;
    }
    target.assign(buffer, static_cast<size_t>(length));
    return 0;
}

int LinkAt(const std::string& target, int folder, const std::string& name) {
    if (const int fault = Injected("symlinkat", name)) {
        return fault;
    }
    return Outcome(::symlinkat(target.c_str(), folder, name.c_str()));
}

int ChangeMode(int fd, mode_t mode) {
    if (const int fault = Injected("fchmod", "")) {
        return fault;
    }
    return Outcome(::fchmod(fd, mode));
}

int Sync(int fd) {
    if (const int fault = Injected("fsync", "")) {
        return fault;
    }
    return Outcome(::fsync(fd));
}

int Read(int fd, char* buffer, size_t size, size_t& count) {
    if (const int fault = Injected("read", "")) {
        return fault;
    }
    ssize_t result;
    do {
        result = ::read(fd, buffer, size);
    } while (result < 0 && errno == EINTR);
    // count is 0 both at the end of the file and on failure, so a caller must check the answer
    // first.
    count = result > 0 ? static_cast<size_t>(result) : 0;
    return Outcome(result);
}

int WriteAll(int fd, const char* buffer, size_t size) {
    if (const int fault = Injected("write", "")) {
        return fault;
    }
    // write may take fewer bytes than asked, so the loop advances until all are written; for 10
    // bytes taken as 6 then 4, it loops twice. A size of 0 writes nothing and answers 0.
    while (size > 0) {
        const ssize_t written = ::write(fd, buffer, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        buffer += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int ListFolder(int fd, std::vector<std::string>& names) {
    if (const int fault = Injected("readdir", "")) {
        return fault;
    }
    // The stream takes a descriptor of its own, so the caller's stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        return errno;
    }
    DIR* folder = ::fdopendir(own);
    if (folder == nullptr) {
        const int error = errno;
        ::close(own);
        return error;
    }
    ::rewinddir(folder);
    int error = 0;
    for (;;) {
        // Cleared so that a null from readdir can be told apart: errno still 0 means the end,
        // anything else means a failure.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    // In name order, not the file system's: a walk then meets the entries, and stops at the same
    // failing one, the same way every time.
    std::sort(names.begin(), names.end());
    // Names are appended to whatever the vector already held, and the sort covers those too. On a
    // read error, the names gathered so far stay, sorted.
    return error;
}

void SetFaultForTesting(Fault fault) {
    // Passing an empty function turns the seam off, since Injected calls it only when it is set.
    CurrentFault() = std::move(fault);
}

} // namespace file_calls
