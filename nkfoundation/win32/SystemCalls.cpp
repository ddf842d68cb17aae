/*
 * Wraps POSIX calls behind names taken from Win32, turning every failure into the library's raised
 * system error. Plain failures go through RaiseLastError with errno. Calls that name their
 * argument convert errno first and format the UTF-8 argument through TextOf. Interrupted read,
 * write and close calls are retried or treated as done, and process facts such as the arguments
 * and image path come from /proc/self.
 */
#include "nkfoundation/win32/SystemCalls.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/SystemError.h"
#include "nkfoundation/util/INKEncoding.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace nkfoundation::win32 {
namespace {

// A UTF-8 text as a string for messages (it lives until the message is built).
Ref<data::UTF16String> TextOf(const char* text) {
    return data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text),
                                         static_cast<int32_t>(std::strlen(text)),
                                         util::UTF8Encoding());
}

// The whole content of a small file of the process's own /proc folder.
std::string ReadProcFile(const char* path, const char* functionName) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        system::RaiseLastError(functionName);
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// Not in an unnamed namespace: back traces recognise raising frames by their exported names.
namespace raising {

// Raises the system error of errno with "format" naming one text argument.
[[noreturn]] void RaiseNamingText(const char* format, const char* text) {
    // errno is converted before TextOf runs, since building the string could change it.
    const uint32_t code = system::Win32ErrorOfErrno(errno);
    system::RaiseWin32ErrorFormatted(code, format, TextOf(text));
}

} // namespace raising

void CloseHandle(Handle handle) {
    // A close interrupted by a signal has still released the descriptor.
    if (::close(handle) != 0 && errno != EINTR) {
        system::RaiseLastError("CloseHandle");
    }
}

Handle DuplicateHandle(Handle handle) {
    // The duplicate is the lowest free descriptor and is closed across exec, so started programs
    // do not inherit it.
    const int duplicate = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        system::RaiseLastError("DuplicateHandle");
    }
    return duplicate;
}

std::size_t ReadFile(Handle handle, void* buffer, std::size_t size) {
    for (;;) {
        // A single call: a short count is returned as is, and only an interrupt is retried.
        const ssize_t read = ::read(handle, buffer, size);
        if (read >= 0) {
            return static_cast<std::size_t>(read);
        }
        if (errno != EINTR) {
            system::RaiseLastError("ReadFile");
        }
    }
}

std::size_t WriteFile(Handle handle, const void* bytes, std::size_t size) {
    for (;;) {
        const ssize_t written = ::write(handle, bytes, size);
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno != EINTR) {
            system::RaiseLastError("WriteFile");
        }
    }
}

std::string GetCurrentDirectory() {
    // With a null buffer and size 0, getcwd allocates a buffer of the needed length, which is
    // freed after the copy.
    char* path = ::getcwd(nullptr, 0);
    if (path == nullptr) {
        system::RaiseLastError("GetCurrentDirectory");
    }
    std::string result(path);
    std::free(path);
    return result;
}

void SetCurrentDirectory(const char* path) {
    if (::chdir(path) != 0) {
        raising::RaiseNamingText("SetCurrentDirectory('%@') failed", path);
    }
}

bool GetEnvironmentVariable(const char* name, std::string* value) {
    const char* found = std::getenv(name);
    if (found == nullptr) {
        return false;
    }
    value->assign(found);
    return true;
}

void SetEnvironmentVariable(const char* name, const char* value) {
    // The overwrite flag 1 replaces an existing value. As in RaiseNamingText, the code is taken
    // before TextOf can touch errno.
    const int result = value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    if (result != 0) {
        const uint32_t code = system::Win32ErrorOfErrno(errno);
        system::RaiseWin32ErrorFormatted(code, "SetEnvironmentVariable('%@', '%@') failed",
                                         TextOf(name), TextOf(value != nullptr ? value : ""));
    }
}

std::vector<std::string> GetEnvironmentStrings() {
    std::vector<std::string> entries;
    // environ can be null once the environment has been cleared.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

std::vector<std::string> CommandLineToArgv() {
    const std::string block = ReadProcFile("/proc/self/cmdline", "CommandLineToArgvW");
    std::vector<std::string> arguments;
    // Each argument ends with a zero byte.
    for (std::size_t start = 0; start < block.size();) {
        // "ls\0-l\0" gives "ls" and "-l", "a\0\0b\0" gives "a", "" and "b", and a final argument
        // without its zero byte runs to the end.
        const std::size_t end = block.find('\0', start);
        const std::size_t stop = end == std::string::npos ? block.size() : end;
        arguments.push_back(block.substr(start, stop - start));
        start = stop + 1;
    }
    return arguments;
}

std::string GetModuleFileName() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink adds no terminator and truncates silently, so a result that fills the buffer is
    // reported as too long.
    if (length < 0 || static_cast<std::size_t>(length) == sizeof path) {
        if (length >= 0) {
            errno = ENAMETOOLONG;
        }
        system::RaiseLastError("GetModuleFileName");
    }
    return std::string(path, static_cast<std::size_t>(length));
}

std::string GetTempPath() {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != 0 ? folder : "/tmp";
}

std::string GetUserName() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns its error rather than setting errno. A null result with error 0 means
    // there is no entry for the user, which is reported as ENOENT.
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
        errno = error != 0 ? error : ENOENT;
        system::RaiseLastError("GetUserName");
    }
    return entry.pw_name;
}

void* LoadLibraryEx(const char* path, uint32_t flags) {
    // Libraries are loaded by absolute path only, never through a search.
    void* module = path[0] == '/' ? ::dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (module == nullptr) {
        // Passing a relative path is reported as an invalid parameter, and a failed dlopen as a
        // module not found.
        const uint32_t code =
            path[0] == '/' ? system::kErrorModNotFound : system::kErrorInvalidParameter;
        system::RaiseWin32ErrorFormatted(code, "LoadLibraryEx('%@', %x) failed", TextOf(path),
                                         flags);
    }
    return module;
}

void* GetProcAddress(void* module, const char* name) {
    // A null from dlsym is reported as the function not being found.
    void* function = ::dlsym(module, name);
    if (function == nullptr) {
        system::RaiseWin32ErrorFormatted(system::kErrorProcNotFound, "GetProcAddress('%s') failed",
                                         name);
    }
    return function;
}

} // namespace nkfoundation::win32
