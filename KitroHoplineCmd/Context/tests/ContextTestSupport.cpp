/*
 * Supports the library tests. Each scenario gets a private store holding the sample fixture and
 * runs in a forked child, whose exit status tells the parent whether it passed. A poll helper
 * waits for the current pump thread to name its endpoint.
 */
#include "ContextTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include "Endpoint/HoplineThread.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace contexttest {

void LibraryTest::SetUp() {
    PrivateUserTest::SetUp();
    store_ = std::make_unique<orvex_melq::fixture::TemporaryStore>();
    store_->importFile(orvex_melq::fixture::sampleFixturePath());
}

void LibraryTest::TearDown() {
    store_.reset();
    PrivateUserTest::TearDown();
}

void LibraryTest::inChild(const std::function<void()>& scenario) {
    // Flushes before forking, so that text still buffered in the parent is not written a second
    // time by the child.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        scenario();
        std::fflush(nullptr);
        // `_exit` ends the child without running the parent's exit handlers. The exit status
        // carries the child's failures back to the parent's checks.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the scenario died";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the scenario failed (see above)";
}

bool waitForPumpThread() {
    VoObjects::HoplineThread* thread = VoObjects::currentThread();
    // The thread pointer is read once. A null thread returns false at once; otherwise the loop
    // polls 500 times 10 ms, about five seconds, before giving up.
    for (int i = 0; i < 500 && thread != nullptr; ++i) {
        if (!thread->threadName().isEmpty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace contexttest
