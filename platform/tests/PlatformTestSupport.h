// Helpers for the platform tests: private temporary folders, child processes made with fork,
// and a look at the process's own descriptors.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace platform_test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end of the test.
class TemporaryFolder {
public:
    explicit TemporaryFolder(mode_t mode = S_IRWXU) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/platform-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            ::chmod(path_.c_str(), mode);
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs `body` in a forked child and returns the child's process id; the child's exit code is
// what `body` returns. The child never returns into the test framework.
inline pid_t startChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

// Waits for a child and returns its exit code, or -1 when it did not exit normally.
inline int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One-way signal between a parent and a forked child: one side posts bytes, the other waits.
class ChildSignal {
public:
    ChildSignal() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            ends_[0] = ends_[1] = -1;
        }
    }
    ~ChildSignal() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    ChildSignal(const ChildSignal&) = delete;
    ChildSignal& operator=(const ChildSignal&) = delete;

    void post(char value = '1') { (void)!::write(ends_[1], &value, 1); }
    // The posted byte, or 0 when the writing side closed without posting.
    char wait() {
        char value = 0;
        return ::read(ends_[0], &value, 1) == 1 ? value : 0;
    }

private:
    int ends_[2] = {-1, -1};
};

// The descriptors this process has open right now.
inline std::set<int> openDescriptors() {
    std::set<int> descriptors;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr) {
        return descriptors;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.') {
            const int descriptor = std::atoi(entry->d_name);
            if (descriptor != own) {
                descriptors.insert(descriptor);
            }
        }
    }
    ::closedir(folder);
    return descriptors;
}

// The descriptors opened since `before` that a started program would inherit.
inline std::set<int> inheritableDescriptorsSince(const std::set<int>& before) {
    std::set<int> inheritable;
    for (const int descriptor : openDescriptors()) {
        if (before.count(descriptor) == 0 && (::fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0) {
            inheritable.insert(descriptor);
        }
    }
    return inheritable;
}

} // namespace platform_test
