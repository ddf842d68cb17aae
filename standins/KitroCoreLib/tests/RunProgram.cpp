/*
 * Starts a program with posix_spawnp, with a file as its standard input and a pipe as its standard
 * output, reads the pipe until end of file and only then waits for the child. The exit code stays
 * -1 unless the child was started and exited normally. Descriptor closes each descriptor on every
 * return path. Every descriptor here is opened close-on-exec, so the child keeps only what the
 * dup2 actions place on 0 and 1, and it shares standard error with the test.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_;
};

} // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& input) {
    ProgramRun run;
    // argv[0] is the program string itself. The const_cast is needed because posix_spawnp takes
    // char* const[]. The strings outlive the call, and the array must end with the null pointer
    // pushed below.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // If the input file cannot be opened or the pipe cannot be made, the run is returned with
    // exitCode still -1 and no output.
    const Descriptor in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    int pipeEnds[2];
    if (in.get() < 0 || ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return run;
    }
    Descriptor readEnd(pipeEnds[0]);
    Descriptor writeEnd(pipeEnds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the write end at once. Otherwise read would never see end of
    // file, because a writer would still be open after the child exits.
    writeEnd.reset();
    if (spawned != 0) {
        return run;
    }

    char buffer[64 * 1024];
    for (;;) {
        // Draining the pipe before waitpid keeps a child that fills the pipe buffer from blocking
        // forever. The loop retries on EINTR and stops on end of file or any other error.
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    int status = 0;
    pid_t waited = 0;
    // waitpid is retried on EINTR. A child killed by a signal fails WIFEXITED and so leaves
    // exitCode at -1.
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

// When KITRO_BIN_DIR is unset this returns an empty string, so posix_spawnp fails and runProgram
// reports -1.
std::string builtProgram(const std::string& name) {
    const char* binDir = std::getenv("KITRO_BIN_DIR");
    return binDir == nullptr ? std::string() : (std::filesystem::path(binDir) / name).string();
}
