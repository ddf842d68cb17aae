/*
 * Builds a throwaway root under /tmp and points HOME, TMPDIR and the XDG folders at it, so
 * programs later started through spawnProgram, which passes on this process's environment, share
 * those folders. TestHost starts a child on two pipes, takes only its first line at once and
 * leaves the rest of the output for readToEnd.
 */
#include "BenchWorld.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace reply_bench {

namespace {

constexpr int kFirstLineTimeoutMs = 10000;

// Reads byte by byte so that nothing past the newline is taken from the pipe before readToEnd
// runs. Ends, without the newline, on end of stream, on a read error, or after ten seconds with no
// new byte.
std::string readLine(int descriptor) {
    std::string line;
    pollfd wait{descriptor, POLLIN, 0};
    char character = 0;
    while (poll(&wait, 1, kFirstLineTimeoutMs) > 0 && read(descriptor, &character, 1) == 1 &&
           character != '\n') {
        line += character;
    }
    return line;
}

} // namespace

PrivateWorld::PrivateWorld() {
    char pattern[] = "/tmp/hopline-reply-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("no private folder");
    }
    root_ = pattern;
    for (const char* sub : {"home", "tmp", "config", "data", "cache", "run"}) {
        mkdir((root_ + "/" + sub).c_str(), 0700);
    }
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    store_ = std::make_unique<orvex_melq::fixture::TemporaryStore>(); // sets its variable
}

PrivateWorld::~PrivateWorld() {
    // The store is released before root_ is removed; the error_code form keeps remove_all from
    // throwing here.
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string PrivateWorld::mailslotFolder() const {
    return root_ + "/run/orvex-mailslots";
}

pid_t spawnProgram(const char* program, const std::vector<std::string>& arguments, int input,
                   int output) {
    // argv points into these copies, so they must outlive posix_spawn; the list ends with a null
    // pointer.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

TestHost::TestHost(const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = spawnProgram(HOPLINE_TEST_HOST, arguments, input[0], output[1]);
    // Dropping the child's ends means closing input_ gives the host end of stream, and the host's
    // exit ends reads on output_.
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
    if (pid_ > 0) {
        firstLine_ = readLine(output_);
    }
}

TestHost::~TestHost() {
    // Closing input first tells the host to end; a stopped host could not act on that, so it is
    // resumed before waitpid blocks on it.
    close(input_);
    if (pid_ > 0) {
        resume();
        waitpid(pid_, nullptr, 0);
    }
    close(output_);
}

std::string TestHost::readToEnd() {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(output_, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

void TestHost::suspend() {
    kill(pid_, SIGSTOP);
}

void TestHost::resume() {
    kill(pid_, SIGCONT);
}

} // namespace reply_bench
