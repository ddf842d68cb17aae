#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Points the run-time folder at a private one, so tests never meet other processes' locks.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/namedmutex-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        root_ = pattern;
        runtime_ = root_ + "/run";
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    std::string root_;
    std::string runtime_;
};

TEST_F(NamedMutexTest, ObjectsOfOneNameExcludeEachOtherAndOtherNamesDoNot) {
    platform::NamedMutex first("KTCL.log");
    platform::NamedMutex second("KTCL.log");
    platform::NamedMutex other("OTHER.log");
    ASSERT_TRUE(first.isOpen());
    ASSERT_TRUE(second.isOpen());

    ASSERT_TRUE(first.tryLockFor(milliseconds(0)));
    EXPECT_FALSE(second.tryLockFor(milliseconds(30)));
    EXPECT_TRUE(other.tryLockFor(milliseconds(0)));
    first.unlock();
    EXPECT_TRUE(second.tryLockFor(milliseconds(0)));
    second.unlock();
}

// A thread keeps its wake-up timer between waits, and a child of fork has none of its parent's:
// every wait, in the parent and in the child, still ends at its own deadline.
TEST_F(NamedMutexTest, RepeatedWaitsEndAtTheirDeadlinesAlsoAfterFork) {
    platform::NamedMutex holder("KTCL.log");
    platform::NamedMutex waiter("KTCL.log");
    ASSERT_TRUE(holder.tryLockFor(milliseconds(0)));
    const auto waitIsBounded = [&waiter] {
        const auto begin = std::chrono::steady_clock::now();
        const bool locked = waiter.tryLockFor(milliseconds(40));
        const auto waited = std::chrono::steady_clock::now() - begin;
        return !locked && waited >= milliseconds(40) && waited < milliseconds(1500);
    };
    EXPECT_TRUE(waitIsBounded());
    EXPECT_TRUE(waitIsBounded());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(waitIsBounded() && waitIsBounded() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    holder.unlock();
    EXPECT_TRUE(waiter.tryLockFor(milliseconds(40)));
    waiter.unlock();
}

TEST_F(NamedMutexTest, LockFileNameIsADigestWhateverTheName) {
    for (const char* name : {"KTCL.log", "../../etc/passwd", "a/b", "", "\n*?"}) {
        const std::string fileName = platform::NamedMutex::lockFileName(name);
        EXPECT_EQ(std::string::npos, fileName.find('/')) << name;
        EXPECT_EQ(0u, fileName.find("mutex-")) << name;
        platform::NamedMutex mutex(name);
        EXPECT_TRUE(mutex.isOpen()) << name;
        EXPECT_TRUE(fs::is_regular_file(runtime_ + "/" + fileName)) << name;
    }
    EXPECT_NE(platform::NamedMutex::lockFileName("KTCL.log"),
              platform::NamedMutex::lockFileName("ktcl.log"));
    EXPECT_EQ(5, std::distance(fs::directory_iterator(runtime_), fs::directory_iterator()));
}

TEST_F(NamedMutexTest, LinkInPlaceOfTheLockFileIsNotFollowed) {
    ASSERT_EQ(0, ::mkdir(runtime_.c_str(), 0700));
    const std::string target = root_ + "/target";
    const std::string lockFile = runtime_ + "/" + platform::NamedMutex::lockFileName("KTCL.log");
    ASSERT_EQ(0, ::symlink(target.c_str(), lockFile.c_str()));
    platform::NamedMutex mutex("KTCL.log");
    EXPECT_FALSE(mutex.isOpen());
    EXPECT_FALSE(mutex.tryLockFor(milliseconds(0)));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(NamedMutexTest, UnsafeRuntimeFolderLeavesTheMutexClosed) {
    ASSERT_EQ(0, ::mkdir(runtime_.c_str(), 0700));
    ASSERT_EQ(0, ::chmod(runtime_.c_str(), 0777));
    platform::NamedMutex mutex("KTCL.log");
    EXPECT_FALSE(mutex.isOpen());
    EXPECT_FALSE(mutex.tryLockFor(milliseconds(0)));
}

// A child that takes the mutex of "KTCL.log" and keeps it until it is killed.
pid_t startHolder() {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t holder = ::fork();
    if (holder == 0) {
        platform::NamedMutex mutex("KTCL.log");
        const char held = mutex.tryLockFor(milliseconds(2000)) ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        if (held == 'y') {
            ::pause();
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    const bool holding = ::read(ready[0], &held, 1) == 1 && held == 'y';
    ::close(ready[0]);
    return holding ? holder : -1;
}

// Killed before the next locker comes or while it waits, a holder never blocks it: the waiter
// takes the mutex over, and lockers after it find it working as before.
TEST_F(NamedMutexTest, HolderKilledWhileHoldingReleasesTheMutex) {
    for (const bool killedDuringTheWait : {false, true}) {
        SCOPED_TRACE(killedDuringTheWait ? "killed during the wait" : "killed before the wait");
        const pid_t holder = startHolder();
        ASSERT_GT(holder, 0);
        platform::NamedMutex mutex("KTCL.log");
        EXPECT_FALSE(mutex.tryLockFor(milliseconds(50)));

        std::thread killer([holder, killedDuringTheWait] {
            if (killedDuringTheWait) {
                std::this_thread::sleep_for(milliseconds(100));
            }
            ::kill(holder, SIGKILL);
        });
        if (!killedDuringTheWait) {
            killer.join();
        }
        EXPECT_TRUE(mutex.tryLockFor(milliseconds(10000)));
        if (killedDuringTheWait) {
            killer.join();
        }
        int status = 0;
        ASSERT_EQ(holder, ::waitpid(holder, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status));
        mutex.unlock();

        platform::NamedMutex next("KTCL.log");
        EXPECT_TRUE(next.tryLockFor(milliseconds(0)));
        EXPECT_FALSE(mutex.tryLockFor(milliseconds(0)));
        next.unlock();
    }
}

// A holder that ends without the kernel releasing its mutex, as when the machine stops, leaves
// it held; once the lock file tells of another boot, the mutex is set up afresh.
TEST_F(NamedMutexTest, MutexLeftHeldInAnEarlierBootIsSetUpAfresh) {
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        platform::NamedMutex mutex("KTCL.log");
        const bool held = mutex.tryLockFor(milliseconds(2000));
        // Without a list of robust mutexes the kernel releases none of them at exit.
        ::syscall(SYS_set_robust_list, nullptr, sizeof(robust_list_head));
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(holder, ::waitpid(holder, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    {
        platform::NamedMutex stillHeld("KTCL.log");
        EXPECT_FALSE(stillHeld.tryLockFor(milliseconds(50)));
    }

    const std::string lockFile = runtime_ + "/" + platform::NamedMutex::lockFileName("KTCL.log");
    const int descriptor = ::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const std::string otherBoot = "00000000-0000-4000-8000-000000000000";
    EXPECT_EQ(36, ::pwrite(descriptor, otherBoot.data(), otherBoot.size(), 0));
    ::close(descriptor);
    platform::NamedMutex mutex("KTCL.log");
    EXPECT_TRUE(mutex.tryLockFor(milliseconds(0)));
    mutex.unlock();
}

} // namespace
