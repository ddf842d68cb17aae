// Helpers shared by the tool's and the logger's tests: a private set of user folders per test,
// running code in a child process, and reading files and log files back.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vell_test {

// Points HOME, TMPDIR, XDG_DATA_HOME and XDG_RUNTIME_DIR into a fresh folder and sets TZ to UTC;
// everything is put back and removed afterwards.
class PrivateFoldersTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root_;
    std::string temporary_; // TMPDIR
    std::string logFolder_; // a folder for log files, created
private:
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// Runs `body` in a forked child and answers its exit code (its return value), or -1 when it
// died of a signal. Keeps process-wide logger state out of the test process.
int runInChild(const std::function<int()>& body);

// Forks a child that takes the named mutex `name` (the lock of log files of that name), runs
// `whileHolding` and then waits, still holding the mutex, until it is killed. Answers the child
// once it holds the mutex and `whileHolding` answered true; -1 otherwise.
pid_t startLockHolder(
    const std::string& name, const std::function<bool()>& whileHolding = [] { return true; });

// The variables the tool runs with in a private world under `root`: every folder, store, inbox,
// log and settings file it uses lies there, and the clock is UTC.
std::map<std::string, std::string> toolWorldEnvironment(const std::string& root);

// The lines of a text, without their line feeds.
std::vector<std::string> linesOf(const std::string& text);

std::string readFile(const std::string& path);
// Throws when the file cannot be written whole.
void writeFile(const std::string& path, const std::string& content);

// The lines of a UTF-8 log file, without CR LF and without a leading byte-order mark.
std::vector<std::string> logLines(const std::string& path);

// Names in `folder`, sorted.
std::vector<std::string> fileNames(const std::string& folder);

} // namespace vell_test
