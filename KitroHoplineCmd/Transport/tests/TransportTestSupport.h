// Test helpers for mailslot users: a fixture with private per-user folders (store, run-time
// folder) and forked peer processes that report back through a pipe.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>

namespace transporttest {

// Points HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a fresh private folder, so the user id and
// the mailslots of each test are its own; forked children inherit them.
class PrivateUserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

// A child process running `body` (its exit code is what `body` returns). The child signals
// readiness with `ready()`, which the parent waits for with `waitReady()`.
class Peer {
public:
    explicit Peer(const std::function<int(Peer&)>& body);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // In the child: tells the parent that it may go on.
    void ready();
    // In the parent: true once the child said it is ready (false when it died first).
    bool waitReady();
    // In the parent: tells the child to end and returns its exit code (-1 when it did not exit).
    int finish();
    // In the child: true once the parent asked it to end (or told it something).
    bool finishRequested();
    // In the parent: tells the child to go on to its next step.
    void tell();
    // In the child: waits until the parent tells it to go on; false when the parent asked it to
    // end instead.
    bool waitTold();

private:
    pid_t pid_ = -1;
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    bool finished_ = false;
    int exitCode_ = -1;
};

} // namespace transporttest
