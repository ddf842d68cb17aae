/*
 * Starts a program as a child with its standard input, output and error on pipes, feeds it the
 * input, then collects both outputs and the exit status. Pipe makes close-on-exec pipe pairs,
 * runProgram hands their ends to the child through spawn file actions, and drain reads both
 * outputs until end of file before waitpid reaps the child, so a child that prints a lot never
 * stalls on a full pipe.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

// Passed to posix_spawn so the child gets this process's variables.
extern char** environ;

namespace orvex_melq::test {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        // Close-on-exec keeps these ends out of the child; only the dup2 copies on descriptors 0,
        // 1 and 2 survive the exec.
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read = fds[0];
        write = fds[1];
    }
};

// Reads both pipes until they close, so that neither fills up and blocks the child.
void drain(int outFd, int errFd, ProgramResult& result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // End of file or a failed read closes the pipe and sets its entry to -1, which
                // poll ignores; the loop ends once both are closed.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

std::string builtProgram(const std::string& name) {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    if (!folder)
        throw std::runtime_error("KITRO_BIN_DIR is not set");
    return std::string(folder) + "/" + name;
}

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends here, or the output pipes would never reach end of file
    // and drain would never return.
    close(in.read);
    close(out.write);
    close(err.write);
    if (rc != 0) {
        close(in.write);
        close(out.read);
        close(err.read);
        throw std::runtime_error("cannot start " + program);
    }
    // Fixture inputs are small: they fit in the pipe's buffer.
    if (!input.empty() && write(in.write, input.data(), input.size()) < 0)
        throw std::runtime_error("cannot feed " + program);
    // Closing gives the child end of file on its input.
    close(in.write);

    ProgramResult result;
    drain(out.read, err.read, result);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace orvex_melq::test
