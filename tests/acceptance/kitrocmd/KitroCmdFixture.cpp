/*
 * Test fixture that runs the built KitroCmd as a child process inside a fresh temporary root.
 * SetUp creates the root and its folders, an empty settings file and the environment; run then
 * spawns the program there, collects standard output and error through pipes and waits for its
 * exit status. The other helpers write packages into the package or feed folder, build manifests,
 * and read the inbox and the tool log under that same root, so they read only what this test's
 * runs produced. TearDown deletes the root.
 */
#include "KitroCmdFixture.h"

#include <KitroCoreTestKit/PackageWriter.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace kitrocmd_test {

namespace {

// KITRO_BIN_DIR names the folder with the built tools; without it the current directory is used.
std::string programPath() {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/KitroCmd";
}

// Reads both pipes until they close, so neither can fill up and stall the program.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    // poll waits with no time limit. A closed pipe gets fd -1, which poll ignores, and `open`
    // counts the pipes still read. The loop stops once both have closed or poll fails for a reason
    // other than EINTR.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int index = 0; index < 2; ++index) {
            if (fds[index].fd < 0 || fds[index].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = read(fds[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[index].fd);
                fds[index].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

void KitroCmdTest::SetUp() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/kitrocmd-acceptance-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created folder's path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    packages_ = root_ + "/packages";
    for (const char* folder : {"home", "tmp", "data", "config", "cache", "runtime", "packages",
                               "feed", "user-store", "all-users-store"}) {
        std::filesystem::create_directories(root_ + "/" + folder);
    }
    // owner_all alone leaves group and others with no rights, i.e. mode 0700.
    std::filesystem::permissions(root_ + "/runtime", std::filesystem::perms::owner_all);
    writeSettings("");
    environment_ = vell_test::toolWorldEnvironment(root_);
    // Set after the world environment is built, so it replaces any PATH from it.
    environment_["PATH"] = "/usr/bin:/bin";
}

void KitroCmdTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// The argument and environment strings stay alive in the local vectors until posix_spawn has
// copied them. argv[0] is programName_ when set, otherwise the program path.
RunResult KitroCmdTest::run(const std::vector<std::string>& arguments) const {
    const std::string program = programPath();
    std::vector<std::string> argumentTexts = {programName_.empty() ? program : programName_};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    for (const auto& [name, value] : environment_) {
        environmentTexts.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child. The dup2 copies onto descriptors 1 and 2 do
    // not carry the flag, so only those survive exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is always piped; only standard output varies with standardOutput_.
    switch (standardOutput_) {
    case StandardOutput::kPipe:
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        break;
    case StandardOutput::kFullDevice:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case StandardOutput::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The child starts in the test root, so relative paths such as "missing.qpak" resolve there.
    posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends first. Otherwise drain would never see end of file,
    // because the pipes would stay open after the child exits.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        throw std::runtime_error("cannot start " + program);
    }
    drain(outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit gives 0–255, so a negative status such as -404 shows up as 108; death by a
    // signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string KitroCmdTest::package(const std::string& fileName, const std::string& manifest) const {
    const std::string path = packages_ + "/" + fileName;
    kitro_core_testkit::writePackage(path, manifest);
    return path;
}

std::string KitroCmdTest::kitroManifest(const std::string& name, const std::string& version,
                                        const std::string& extraMembers) {
    // For ("Hello", "1.2.0") this gives {"name":"Hello","version":"1.2.0","product":{...}}. Names
    // are not escaped, so extraMembers must start with a comma.
    return "{\"name\":\"" + name + "\",\"version\":\"" + version +
           "\",\"product\":{\"name\":\"KTZQ\",\"displayName\":\"Kitro ZQ\",\"version\":\"7.0\"}" +
           extraMembers + "}";
}

void KitroCmdTest::feedPackage(const std::string& fileName, const std::string& manifest) const {
    kitro_core_testkit::writePackage(root_ + "/feed/" + fileName, manifest);
}

// The inbox file is shared by every run of one test, so it holds all messages sent since SetUp.
std::vector<ostrel_inbox::InboxMessage> KitroCmdTest::inbox() const {
    return ostrel_inbox::readInbox(root_ + "/inbox.txt");
}

std::string KitroCmdTest::toolLog() const {
    return readFile(root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log");
}

void KitroCmdTest::writeSettings(const std::string& properties) const {
    writeFile(root_ + "/kitro.properties", properties);
}

} // namespace kitrocmd_test
