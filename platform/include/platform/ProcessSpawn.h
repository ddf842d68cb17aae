// Starting other programs: a program with an argument vector through posix_spawn (never
// through a shell, so no argument is ever read as shell syntax), waiting for one to end, and
// opening an https address in the user's browser.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

struct SpawnOptions {
    // Folder the program starts in; empty keeps the caller's.
    std::string workingFolder;
    // Starts the program in a session of its own, so that it outlives the caller's terminal
    // and its hang-up and interrupt signals (for applications the user goes on working in).
    bool ownSession = false;
    // The name the program gets as its argv[0]; empty: the path it is started from. Lets a
    // program reached through a link see the name it was asked for by.
    std::string programName;
};

// Starts the program at `executable` (a path, used as given: no search of PATH) with
// `arguments` as its arguments after the program name, each passed exactly as it stands. The
// program gets the caller's environment, standard streams and the default action for every
// signal, with no signal blocked, whatever the caller ignores or blocks. On success `pid` is the
// new process; the caller reaps it (waitForProcessExit) or lets it be reaped by ignoring
// SIGCHLD. Errors (with `pid` 0): invalid_argument for an empty path; the reason the program
// could not be run, such as no_such_file_or_directory or permission_denied.
[[nodiscard]] std::error_code spawnProcess(const std::string& executable,
                                           const std::vector<std::string>& arguments,
                                           const SpawnOptions& options, pid_t& pid);

// How a process ended: its exit code, or the signal that ended it.
struct ProcessExit {
    int exitCode = 0;
    int signal = 0; // non-zero when a signal ended the process
};

// Waits at most `timeout` (0: look without waiting) for the child `pid` of this process to
// end, reaps it and reports how it ended. Errors: timed_out when it still runs; no_child_process
// when `pid` is not a child of this process (or was reaped already).
[[nodiscard]] std::error_code waitForProcessExit(pid_t pid, std::chrono::milliseconds timeout,
                                                 ProcessExit& exit);

// The program that hands addresses to the user's browser, looked up through PATH.
inline const std::string kWebAddressOpener = "xdg-open";

// True for an address that openWebAddress accepts: it begins with "https://", has something
// after it, and holds no blank or control character.
bool isOpenableWebAddress(const std::string& address);

// Opens `address` in the user's browser by starting `opener` (in a session of its own) with the
// address as its only argument; `pid` is the opener's process, to be reaped like any other.
// Errors: invalid_argument for an address that isOpenableWebAddress refuses (nothing is
// started); otherwise as for spawnProcess.
[[nodiscard]] std::error_code openWebAddress(const std::string& address, pid_t& pid,
                                             const std::string& opener = kWebAddressOpener);

} // namespace platform
