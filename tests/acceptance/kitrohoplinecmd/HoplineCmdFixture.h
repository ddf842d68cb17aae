// Runs the built KitroHoplineCmd and the test host in a private world: their own HOME, TMPDIR,
// XDG folders (so their own user id and mailslot folder) and installed-products store.
#pragma once

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hoplinecmd_test {

struct RunResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A started test host; closing its input ends it.
class RunningHost {
public:
    RunningHost(pid_t pid, int input, int output);
    ~RunningHost();
    RunningHost(const RunningHost&) = delete;
    RunningHost& operator=(const RunningHost&) = delete;

    // The host's first line: "ready " and its command endpoint's name; empty when it died.
    const std::string& readyLine() const { return readyLine_; }
    // The host's next line, without its line end; empty when none comes.
    std::string nextLine();
    // Ends the host (letting a suspended one go on first) and gives its exit code.
    int stop();
    // Ends the process at once.
    void kill();

    // Stops the process where it is (SIGSTOP), and lets it go on (SIGCONT).
    void suspend();
    void resume();

    // Writes `line` and a line end to the process, and gives the line it answers, without its
    // line end; empty when none came within `timeoutMs`.
    std::string exchange(const std::string& line, int timeoutMs);
    // True when the process has written something not read yet.
    bool hasOutput();
    // Everything the process writes until it ends.
    std::string readToEnd();

private:
    pid_t pid_;
    int input_;
    int output_;
    std::string readyLine_;
    int exitCode_ = -1;
};

class HoplineCmdTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs KitroHoplineCmd with `arguments` and waits for it.
    RunResult run(const std::vector<std::string>& arguments) const;
    // Runs the test host with `arguments` (one of its sender modes) and waits for it.
    RunResult runHost(const std::vector<std::string>& arguments) const;
    // Runs the program `name` of the build's output folder the same way.
    RunResult runProgram(const char* name, const std::vector<std::string>& arguments) const;
    // Starts the test host with `arguments` and waits for its ready line.
    std::unique_ptr<RunningHost> startHost(const std::vector<std::string>& arguments) const;

    orvex_melq::fixture::TemporaryStore& store() { return *store_; }

    std::string root_;
    // The variables the programs run with; a test may change or remove them.
    std::map<std::string, std::string> environment_;

private:
    std::unique_ptr<orvex_melq::fixture::TemporaryStore> store_;
};

} // namespace hoplinecmd_test
