/*
 * Gives each test a fresh temporary root with the folders the tool expects. It runs the tool in a
 * forked child whose environment and standard streams point into that root, then reads back its
 * output, notifications and log from files there. SetUp must run before any other member, since
 * every path is built from root_; TearDown deletes the whole tree and ignores errors.
 */
#include "ToolWorld.h"

#include "ProgramFlow.h"

#include <KitroCoreTestKit/PackageWriter.h>
#include <OstrelMessage5/OstrelInbox.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace kitrocmd_unit {

namespace fs = std::filesystem;

namespace {

// Points a standard stream of the child at a file.
void redirect(int descriptor, const std::string& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file >= 0) {
        ::dup2(file, descriptor);
        ::close(file);
    }
}

} // namespace

void ToolWorld::SetUp() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr ? temporary : "/tmp") + "/kitrocmd-unit-XXXXXX";
    // mkdtemp fills in the six X characters in place, so pattern then holds the created folder's
    // path; on failure the assertion ends SetUp.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* folder : {"home", "tmp", "data", "config", "cache", "runtime", "packages",
                               "feed", "user-store", "all-users-store"}) {
        fs::create_directories(root_ + "/" + folder);
    }
    // Leaves the run-time folder readable, writable and searchable by its owner only (mode 0700).
    fs::permissions(root_ + "/runtime", fs::perms::owner_all);
    writeFile(root_ + "/kitro.properties", "");
}

void ToolWorld::TearDown() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

ToolRun ToolWorld::run(const std::vector<std::string>& arguments,
                       const CoreInjection& injection) const {
    const std::map<std::string, std::string> environment = vell_test::toolWorldEnvironment(root_);
    const std::string outPath = root_ + "/stdout.txt";
    const std::string errPath = root_ + "/stderr.txt";
    // Flushes every stdio buffer before forking, so text buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        redirect(STDOUT_FILENO, outPath);
        redirect(STDERR_FILENO, errPath);
        // These replacements change only the child's copy of the core calls, so the parent and
        // later runs keep the real ones.
        KitroCoreCalls& calls = kitroCore();
        calls.KitroGetMessage = [](int32_t) { return kInjectedMessage; };
        if (injection) {
            injection(calls);
        }
        std::vector<std::string> texts = {"KitroCmd"};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts) {
            // data() gives writable pointers into texts, which stays alive until runKitroCmd
            // returns.
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        const int code = runKitroCmd(static_cast<int>(texts.size()), argv.data());
        // _exit neither flushes stdio nor runs exit handlers, so the child's output is flushed by
        // hand first.
        std::fflush(nullptr);
        ::_exit(code);
    }
    ToolRun result;
    int status = 0;
    // exitCode stays -1 when the fork or the wait fails, or when the child did not exit normally.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::string ToolWorld::package(const std::string& fileName, const std::string& name,
                               const std::string& version) const {
    const std::string path = root_ + "/packages/" + fileName;
    kitro_core_testkit::writePackage(
        path, "{\"name\":\"" + name + "\",\"version\":\"" + version +
                  "\",\"product\":{\"name\":\"KTZQ\",\"displayName\":\"Kitro ZQ\","
                  "\"version\":\"7.0\"}}");
    return path;
}

std::vector<std::string> ToolWorld::payloads() const {
    std::vector<std::string> texts;
    for (const auto& message : ostrel_inbox::readInbox(root_ + "/inbox.txt")) {
        texts.push_back(message.payload);
    }
    return texts;
}

void ToolWorld::clearInbox() const {
    std::error_code ignored;
    fs::remove(root_ + "/inbox.txt", ignored);
}

std::string ToolWorld::toolLog() const {
    return readFile(root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log");
}

} // namespace kitrocmd_unit
