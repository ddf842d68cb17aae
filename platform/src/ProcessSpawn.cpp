#include "platform/ProcessSpawn.h"

#include "DescriptorSupport.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {
namespace {

using detail::UniqueFd;

constexpr const char* kWebAddressScheme = "https://";

// posix_spawn's attribute and file-action records, released on every path out.
class SpawnSetup {
public:
    SpawnSetup() {
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSetup() {
        if (attributesReady_) {
            ::posix_spawnattr_destroy(&attributes_);
        }
        if (actionsReady_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Error number of the first step that failed, 0 when all went well.
    int configure(const SpawnOptions& options) {
        if (!attributesReady_ || !actionsReady_) {
            return ENOMEM;
        }
        // Ignored signals (SIGPIPE in processes that write to sockets) and the spawning
        // thread's blocked signals would otherwise pass on to the program.
        sigset_t allSignals;
        sigset_t noSignals;
        sigfillset(&allSignals);
        sigemptyset(&noSignals);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (options.ownSession) {
            flags |= POSIX_SPAWN_SETSID;
        }
        int error = ::posix_spawnattr_setsigdefault(&attributes_, &allSignals);
        if (error == 0) {
            error = ::posix_spawnattr_setsigmask(&attributes_, &noSignals);
        }
        if (error == 0) {
            error = ::posix_spawnattr_setflags(&attributes_, flags);
        }
        if (error == 0 && !options.workingFolder.empty()) {
            error =
                ::posix_spawn_file_actions_addchdir_np(&actions_, options.workingFolder.c_str());
        }
        return error;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    bool attributesReady_ = false;
    bool actionsReady_ = false;
};

enum class ProgramLookup { pathAsGiven, searchPath };

std::error_code spawn(const std::string& program, const std::vector<std::string>& arguments,
                      const SpawnOptions& options, ProgramLookup lookup, pid_t& pid) {
    pid = 0;
    if (program.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::vector<char*> argumentVector;
    argumentVector.reserve(arguments.size() + 2);
    const std::string& programName = options.programName.empty() ? program : options.programName;
    argumentVector.push_back(const_cast<char*>(programName.c_str()));
    for (const std::string& argument : arguments) {
        argumentVector.push_back(const_cast<char*>(argument.c_str()));
    }
    argumentVector.push_back(nullptr);

    SpawnSetup setup;
    int error = setup.configure(options);
    if (error == 0) {
        // glibc reports a program that could not be run (missing, not executable, bad
        // working folder) through the result, not as a child that exits at once.
        pid_t started = 0;
        error = lookup == ProgramLookup::searchPath
                    ? ::posix_spawnp(&started, program.c_str(), setup.actions(), setup.attributes(),
                                     argumentVector.data(), environ)
                    : ::posix_spawn(&started, program.c_str(), setup.actions(), setup.attributes(),
                                    argumentVector.data(), environ);
        if (error == 0) {
            pid = started;
        }
    }
    return std::error_code(error, std::generic_category());
}

// A descriptor that becomes readable when the process ends. Through syscall(): the C
// library's own wrapper is missing from some C++ builds of its header.
int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// waitpid without waiting: the pid when the child has ended (with `status` set), 0 while it
// runs, -1 with errno set otherwise.
pid_t reapIfEnded(pid_t pid, int& status) {
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    return reaped;
}

} // namespace

std::error_code spawnProcess(const std::string& executable,
                             const std::vector<std::string>& arguments, const SpawnOptions& options,
                             pid_t& pid) {
    return spawn(executable, arguments, options, ProgramLookup::pathAsGiven, pid);
}

std::error_code waitForProcessExit(pid_t pid, std::chrono::milliseconds timeout,
                                   ProcessExit& exit) {
    if (pid <= 0) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Reaping first also tells a child from any other process, which is never waited for.
    int status = 0;
    pid_t reaped = reapIfEnded(pid, status);
    if (reaped == 0) {
        // A process descriptor becomes readable when the process ends, so the wait needs no
        // polling and no SIGCHLD handler.
        UniqueFd process(openProcessDescriptor(pid));
        if (!process.valid()) {
            return detail::lastError();
        }
        if (const std::error_code error = detail::waitForDescriptor(
                process.get(), POLLIN, detail::Deadline::after(timeout))) {
            return error;
        }
        reaped = reapIfEnded(pid, status);
    }
    if (reaped < 0) {
        return detail::lastError();
    }
    if (reaped == 0) {
        return std::make_error_code(std::errc::timed_out);
    }
    exit = WIFSIGNALED(status) ? ProcessExit{0, WTERMSIG(status)}
                               : ProcessExit{WEXITSTATUS(status), 0};
    return {};
}

bool isOpenableWebAddress(const std::string& address) {
    const std::string scheme = kWebAddressScheme;
    if (address.size() <= scheme.size() || address.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

std::error_code openWebAddress(const std::string& address, pid_t& pid, const std::string& opener) {
    pid = 0;
    if (!isOpenableWebAddress(address)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    SpawnOptions options;
    options.ownSession = true;
    return spawn(opener, {address}, options, ProgramLookup::searchPath, pid);
}

} // namespace platform
