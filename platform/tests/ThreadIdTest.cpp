/*
 * Checks that the reported thread id equals the process id on the main thread, differs on another
 * thread, and in a forked child is the child's own id rather than one carried over from the
 * parent.
 */
#include "platform/ThreadId.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

TEST(ThreadId, MainThreadHasTheProcessIdAndOtherThreadsTheirOwn) {
    EXPECT_EQ(static_cast<std::uint32_t>(::getpid()), platform::currentThreadId());
    std::uint32_t other = 0;
    std::thread([&] { other = platform::currentThreadId(); }).join();
    EXPECT_NE(0u, other);
    EXPECT_NE(platform::currentThreadId(), other);
}

TEST(ThreadId, ForkedChildReportsItsOwnId) {
    const std::uint32_t parent = platform::currentThreadId();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child's only thread is its main thread, so its id must equal the child's pid.
        const bool own = platform::currentThreadId() == static_cast<std::uint32_t>(::getpid());
        ::_exit(own && platform::currentThreadId() != parent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
