/*
 * Tests VoObjects::Thread through BodyThread, whose run() calls a lambda given at construction, so
 * each test writes its thread body inline. The tests check that start() runs the body and join()
 * waits for it, and that an exception leaves join() succeeding with the exception's kind in
 * status(). They also check that a wake() sent before sleep() cuts the sleep short, that finish()
 * does not let join() return before the body ends, and that a thread can be deleted right after
 * join().
 */
#include "VoObjects/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

using VoObjects::Thread;

namespace {

// The body receives its own thread object, so it can call isRunning() or sleep() on it.
class BodyThread : public Thread {
public:
    explicit BodyThread(std::function<void(BodyThread&)> body) : body_(std::move(body)) {}
    void run() override { body_(*this); }

private:
    std::function<void(BodyThread&)> body_;
};

} // namespace

TEST(Thread, RunsItsBodyOnceStartedAndJoins) {
    std::atomic<bool> ran{false};
    std::atomic<bool> sawRunning{false};
    BodyThread thread([&](BodyThread& self) {
        sawRunning = self.isRunning();
        ran = true;
    });
    EXPECT_EQ(Thread::kReady, thread.status());
    // A thread id is expected to exist before start() is called.
    EXPECT_NE(0u, thread.threadId());
    thread.start();
    EXPECT_TRUE(thread.join());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(thread.isRunning());
    // After a normal end, status() is back to kReady.
    EXPECT_EQ(Thread::kReady, thread.status());
    // A second join finds the body ended as well.
    EXPECT_TRUE(thread.join());
}

// A bad_alloc is expected to record kOutOfMemory and any other exception kOtherException, while
// join() still reports success.
TEST(Thread, ExceptionsEndOnlyTheBody) {
    BodyThread outOfMemory([](BodyThread&) { throw std::bad_alloc(); });
    outOfMemory.start();
    EXPECT_TRUE(outOfMemory.join());
    EXPECT_EQ(Thread::kOutOfMemory, outOfMemory.status());

    BodyThread failing([](BodyThread&) { throw std::runtime_error("boom"); });
    failing.start();
    EXPECT_TRUE(failing.join());
    EXPECT_EQ(Thread::kOtherException, failing.status());
}

// Destroying a thread that was never started must not run its body.
TEST(Thread, NeverStartedThreadIsDestroyedWithoutRunning) {
    std::atomic<bool> ran{false};
    {
        BodyThread thread([&](BodyThread&) { ran = true; });
    }
    EXPECT_FALSE(ran);
}

TEST(Thread, WakeGivenBeforeSleepEndsItAtOnce) {
    std::atomic<double> sleptMs{-1.0};
    std::atomic<bool> woken{false};
    BodyThread thread([&](BodyThread& self) {
        // The body spins until woken is set, and woken is set only after wake() returns, so the
        // wake always comes before sleep(60000).
        while (!woken) {
            std::this_thread::yield();
        }
        const auto before = std::chrono::steady_clock::now();
        self.sleep(60000);
        sleptMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count();
    });
    thread.start();
    EXPECT_TRUE(thread.wake());
    woken = true;
    ASSERT_TRUE(thread.join());
    // Bounds the wait only: a kept wake must not let the sleep run its full minute.
    EXPECT_LT(sleptMs.load(), 30000.0);
}

TEST(Thread, FinishDoesNotReleaseAJoinWhileTheBodyRuns) {
    std::atomic<bool> release{false};
    std::atomic<bool> bodyDone{false};
    BodyThread thread([&](BodyThread&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bodyDone = true;
    });
    thread.start();
    // finish() is expected to clear isRunning() while the body is still looping.
    thread.finish();
    EXPECT_FALSE(thread.isRunning());

    std::atomic<bool> joined{false};
    std::atomic<bool> bodyDoneAtJoin{false};
    std::thread joiner([&] {
        joined = thread.join();
        bodyDoneAtJoin = bodyDone.load();
    });
    // The pause gives a join() that was wrongly released by finish() time to return before the
    // body is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release = true;
    joiner.join();
    EXPECT_TRUE(joined);
    EXPECT_TRUE(bodyDoneAtJoin);
}

TEST(Thread, DeletingAfterJoinIsSafe) {
    std::atomic<int> counter{0};
    // Twenty rounds exercise deletion right after join() more than once.
    for (int i = 0; i < 20; ++i) {
        auto* thread = new BodyThread([&](BodyThread&) { ++counter; });
        thread->start();
        ASSERT_TRUE(thread->join());
        delete thread;
    }
    EXPECT_EQ(20, counter);
}
