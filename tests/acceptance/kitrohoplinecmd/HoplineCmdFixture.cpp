/*
 * Runs the built programs as child processes in a private world and reads what they write. `spawn`
 * starts a program with exactly the fixture's variables and its standard streams on given
 * descriptors. `HoplineCmdTest::SetUp` builds that world: a fresh folder under TMPDIR or /tmp with
 * six subfolders, a temporary store, and the variables pointing at them; `TearDown` removes it.
 * `runProgram` waits for its program and collects both outputs and the exit code. `startHost`
 * instead leaves the test host running as a `RunningHost`, which owns the write end of the host's
 * input and the read end of its output.
 */
#include "HoplineCmdFixture.h"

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

namespace hoplinecmd_test {

namespace {

// Used by `nextLine`, and so by the ready line, as the wait for each byte rather than for the
// whole line, so a slowly written line can take longer in all.
constexpr int kReadyTimeoutMs = 10000;

// With KITRO_BIN_DIR unset, "hopline_test_host" becomes "./hopline_test_host", relative to the
// test's current folder.
std::string binaryPath(const char* name) {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// Reads everything until the end.
std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // read gives 0 only once every write end is closed, so this waits for the writer to end; an
    // error also ends the loop, leaving what was read so far.
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

// One line, read byte by byte so nothing after it is taken, without its line end; what came
// within `timeoutMs` of each byte.
std::string readLine(int descriptor, int timeoutMs) {
    std::string line;
    // The loop ends on a time-out, end of file, error or line end, and each gives back whatever
    // was read, so a partial line cannot be told from a whole one.
    pollfd wait{descriptor, POLLIN, 0};
    char character = 0;
    while (poll(&wait, 1, timeoutMs) > 0 && read(descriptor, &character, 1) == 1 &&
           character != '\n') {
        line += character;
    }
    return line;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    // Blocks until the child ends; a child ended by a signal, as after `kill`, gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        // O_CLOEXEC keeps children from inheriting the other ends; a child holding a write end
        // would keep `readAll` from ever seeing end of file. The ends are closed by the callers,
        // not here.
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        read = ends[0];
        write = ends[1];
    }
};

// Starts `program` with `arguments` and exactly `environment`; its standard streams are the
// given descriptors.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, int input, int output,
            int error) {
    // argv points into the buffers of `words`, so `words` must live until posix_spawn has run.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    // The map is the child's whole environment; nothing is inherited from the test process.
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn takes the path as given, with no PATH search; a nonzero result becomes an
    // exception.
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    return pid;
}

} // namespace

// `readyLine_` is declared after `output_`, so `nextLine` already reads the set descriptor; the
// constructor blocks until the first line or its time-out.
RunningHost::RunningHost(pid_t pid, int input, int output)
    : pid_(pid), input_(input), output_(output), readyLine_(nextLine()) {}

std::string RunningHost::nextLine() {
    return readLine(output_, kReadyTimeoutMs);
}

RunningHost::~RunningHost() {
    stop();
}

// Resuming first lets a suspended host see its closed input and exit; without it, waitpid would
// wait forever. pid_ set to -1 makes later calls just give the stored code.
int RunningHost::stop() {
    if (pid_ > 0) {
        resume();
        close(input_);
        exitCode_ = exitCodeOf(pid_);
        close(output_);
        pid_ = -1;
    }
    return exitCode_;
}

// SIGKILL cannot be caught, so `stop` then reaps the process and its code becomes -1.
void RunningHost::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        stop();
    }
}

void RunningHost::suspend() {
    ::kill(pid_, SIGSTOP);
}

void RunningHost::resume() {
    ::kill(pid_, SIGCONT);
}

// A short write gives an empty answer, the same as no answer; the answer is simply the next line
// on the output.
std::string RunningHost::exchange(const std::string& line, int timeoutMs) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        return std::string();
    }
    return readLine(output_, timeoutMs);
}

// A zero time-out makes this a check that returns at once; poll also counts a closed write end, so
// an ended host counts as having output.
bool RunningHost::hasOutput() {
    pollfd wait{output_, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
}

std::string RunningHost::readToEnd() {
    return readAll(output_);
}

void HoplineCmdTest::SetUp() {
    // A relative TMPDIR is passed over for /tmp; mkdtemp replaces the XXXXXX in place.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/hoplinecmd-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        FAIL() << "no private folder under " << pattern;
    }
    root_ = pattern;
    for (const char* sub : {"home", "tmp", "config", "data", "cache", "run"}) {
        mkdir((root_ + "/" + sub).c_str(), 0700);
    }
    store_ = std::make_unique<orvex_melq::fixture::TemporaryStore>();
    // PATH is not among these, so a test that needs it sets it itself.
    environment_ = {
        {"HOME", root_ + "/home"},
        {"TMPDIR", root_ + "/tmp"},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_DATA_HOME", root_ + "/data"},
        {"XDG_CACHE_HOME", root_ + "/cache"},
        {"XDG_RUNTIME_DIR", root_ + "/run"},
        {"ORVEX_MELQ_STORE", store_->path()},
        {"LANG", "de_DE.UTF-8"},
    };
    // The sanitizers' settings reach the programs, so their reports land where the run wants
    // them.
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment_[name] = value;
        }
    }
}

void HoplineCmdTest::TearDown() {
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

RunResult HoplineCmdTest::run(const std::vector<std::string>& arguments) const {
    return runProgram("KitroHoplineCmd", arguments);
}

RunResult HoplineCmdTest::runHost(const std::vector<std::string>& arguments) const {
    return runProgram("hopline_test_host", arguments);
}

// Closing this side's write ends right after spawning is what lets `readAll` end when the child
// exits; out is read to its end before err.
RunResult HoplineCmdTest::runProgram(const char* program,
                                     const std::vector<std::string>& arguments) const {
    Pipe out;
    Pipe err;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid =
        spawn(binaryPath(program), arguments, environment_, input, out.write, err.write);
    close(input);
    close(out.write);
    close(err.write);
    RunResult result;
    result.out = readAll(out.read);
    result.err = readAll(err.read);
    close(out.read);
    close(err.read);
    result.exitCode = exitCodeOf(pid);
    return result;
}

std::unique_ptr<RunningHost>
HoplineCmdTest::startHost(const std::vector<std::string>& arguments) const {
    Pipe input;
    Pipe output;
    // The host's error output goes nowhere; its input and output ends stay with the returned
    // `RunningHost`.
    const int error = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = spawn(binaryPath("hopline_test_host"), arguments, environment_, input.read,
                            output.write, error);
    close(error);
    close(input.read);
    close(output.write);
    return std::make_unique<RunningHost>(pid, input.write, output.read);
}

} // namespace hoplinecmd_test
