// The system calls through which the file functions touch the file system: thin wrappers
// that answer 0 or an errno value, plus a fault seam that lets a test make any of them fail
// or throw.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace file_calls {

// An owned descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

// Every wrapper below answers 0 on success, else the errno value of the failure.
int OpenAt(int folder, const std::string& name, int flags, Descriptor& opened, mode_t mode = 0);
// Opens path only when no name on its way is a link: ELOOP when one is, ENOSYS or EPERM where
// the kernel (or a sandbox) does not offer the check.
int OpenWithoutLinks(const std::string& path, int flags, Descriptor& opened);
int StatAt(int folder, const std::string& name, struct stat& status, int flags);
int Stat(int fd, struct stat& status);
int MakeFolderAt(int folder, const std::string& name, mode_t mode);
int RemoveAt(int folder, const std::string& name, int flags);
int RenameAt(int folder, const std::string& from, const std::string& to);
// Swaps two entries of a folder in one step (renameat2 with RENAME_EXCHANGE); EINVAL or ENOSYS
// where the file system or the kernel cannot.
int ExchangeAt(int folder, const std::string& first, const std::string& second);
int ReadLinkAt(int folder, const std::string& name, std::string& target);
int LinkAt(const std::string& target, int folder, const std::string& name);
int ChangeMode(int fd, mode_t mode);
int Sync(int fd);
// Reads up to size bytes; count is 0 at the end of the file.
int Read(int fd, char* buffer, size_t size, size_t& count);
int WriteAll(int fd, const char* buffer, size_t size);
// The names in the folder the descriptor reads, in name order, "." and ".." left out.
int ListFolder(int fd, std::vector<std::string>& names);

// The fault seam for tests: when set, it is called with the call's name and the name it acts
// on before each call; a non-zero answer is that call's failure, an exception passes out.
using Fault = std::function<int(const char* call, const std::string& name)>;
void SetFaultForTesting(Fault fault);

} // namespace file_calls
