/*
 * Exercises the threading layer: per-object monitors with recursive entry, waiting and
 * notification, the monitor record pool, named threads and their priorities, runnables that can be
 * waited on, and run loops with their disposables. Gate is the shared handshake: one thread opens
 * it under the object's own monitor and others block in WaitOpen until then, which keeps a started
 * thread alive for as long as a test needs. Threads not started through the library open their own
 * AutoReleaseScope before they use library objects. Several tests capture stderr because
 * exceptions that escape a thread or a queued runnable are logged there.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Raise.h"
#include "nkfoundation/base/StaticInit.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/system/RunLoop.h"
#include "nkfoundation/system/TimeConversions.h"
#include "nkfoundation/thread/Monitor.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/thread/WaitableRunnable.h"
#include "nkfoundation/util/Disposable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nkfoundation {
namespace {

using testing::Narrow;
using testing::PoolTest;
using testing::Tracked;
using thread::CreateRunnable;
using thread::NKSynchronized;

// A flag that one thread raises and another waits for (under the flag's own monitor).
class Gate : public INKType {
public:
    void Open() {
        // The flag is set and the notification sent under the same monitor that WaitOpen checks
        // the flag under, so a waiter cannot miss the change between its check and its wait.
        NKSynchronized lock(this);
        open_ = true;
        lock.NotifyAll();
    }
    void WaitOpen() {
        NKSynchronized lock(this);
        // The flag is checked again after every wake, so a wake that comes without Open just leads
        // to another wait.
        while (!open_) {
            lock.Wait();
        }
    }

private:
    bool open_ = false;
};

// Takes the digits after the first '-', so "NKThread-12" gives 12. With no '-', find returns npos
// and npos + 1 wraps to 0, so the whole name is parsed.
int NumberOf(const std::string& threadName) {
    return std::stoi(threadName.substr(threadName.find('-') + 1));
}

class MonitorTest : public PoolTest {};

TEST_F(MonitorTest, ThreadsTakeTurnsInsideAnObjectsMonitor) {
    Ref<Gate> object = Ref<Gate>::Adopt(new Gate());
    int64_t counter = 0; // guarded by the monitor only
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each enter the monitor twice per round. A plain counter that reaches
        // exactly 80000 shows that no two threads were inside at once and that the nested entry
        // did not block its owner.
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const NKSynchronized outer(object.get());
                const NKSynchronized inner(object.get()); // recursive for its owner
                ++counter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 4 * kRounds);
}

TEST_F(MonitorTest, WaitingFreesADeeplyHeldMonitorAndHoldsItAgainAfterwards) {
    Ref<Gate> object = Ref<Gate>::Adopt(new Gate());
    std::atomic<bool> otherEntered{false};
    std::atomic<bool> lateEntered{false};
    // Three entries from one thread return the same record each time, so the depth is counted on
    // that record.
    thread::MonitorRecord* first = thread::INKMonitor::Enter(object.get());
    thread::MonitorRecord* second = thread::INKMonitor::Enter(object.get());
    thread::MonitorRecord* third = thread::INKMonitor::Enter(object.get());
    EXPECT_EQ(first, second);
    // The other thread can only get in if WaitFor gives up all three holds at once.
    std::thread other([&] {
        NKSynchronized lock(object.get()); // only possible while the owner waits
        otherEntered = true;
        lock.NotifyAll();
    });
    // The wait sits in a loop in case it ends by its 1000 ms timeout before the other thread has
    // entered.
    while (!otherEntered) {
        NKSynchronized::WaitFor(third, 1000);
    }
    other.join();
    // Held three times again: two exits still leave it held.
    thread::INKMonitor::Exit(third);
    thread::INKMonitor::Exit(second);
    // The late thread must block on the one remaining hold; 50 ms gives it time to enter if the
    // monitor were wrongly free.
    std::thread late([&] {
        const NKSynchronized lock(object.get());
        lateEntered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(lateEntered);
    // The last exit frees the monitor and lets the late thread finish.
    thread::INKMonitor::Exit(first);
    late.join();
    EXPECT_TRUE(lateEntered);
}

TEST_F(MonitorTest, WaitForTimesOutAndNullObjectsLockNothing) {
    Ref<Gate> object = Ref<Gate>::Adopt(new Gate());
    NKSynchronized lock(object.get());
    lock.NotifyAll(); // no waiter: nothing is remembered
    // WaitFor returns false when its 20 ms run out without a notification.
    EXPECT_FALSE(lock.WaitFor(20));
    // A null object has no monitor: Enter returns null, Exit accepts null, and a lock on null
    // reports no notification.
    EXPECT_EQ(thread::INKMonitor::Enter(nullptr), nullptr);
    thread::INKMonitor::Exit(nullptr);
    NKSynchronized nothing(nullptr);
    EXPECT_FALSE(nothing.WaitFor(10));
}

TEST_F(MonitorTest, PoolGrowsWhenAllRecordsAreBoundAndRecordsComeBack) {
    // Holding two more objects than the pool has records forces the pool to grow.
    const thread::MonitorPoolCounts before = thread::CountMonitorRecords();
    std::vector<Ref<Gate>> objects;
    std::vector<thread::MonitorRecord*> held;
    for (int i = 0; i < before.records + 2; ++i) {
        objects.push_back(Ref<Gate>::Adopt(new Gate()));
        held.push_back(thread::INKMonitor::Enter(objects.back().get()));
    }
    const thread::MonitorPoolCounts busy = thread::CountMonitorRecords();
    EXPECT_GE(busy.records, before.records + 2);
    // Each held object binds exactly one record, so the bound count rises by the number of
    // objects, while the record total may grow by more.
    EXPECT_EQ(busy.bound, before.bound + before.records + 2);
    for (thread::MonitorRecord* record : held) {
        thread::INKMonitor::Exit(record);
    }
    // Exiting each record unbinds it, bringing the bound count back to where it started.
    EXPECT_EQ(thread::CountMonitorRecords().bound, before.bound);
}

class ThreadTest : public PoolTest {};

TEST_F(ThreadTest, StartedThreadRunsInsideAPoolAndJoins) {
    std::vector<int> destroyed;
    Ref<Gate> gate = Ref<Gate>::Adopt(new Gate());
    Ref<thread::INKRunnable> work = CreateRunnable([&] {
        AutoRelease(new Tracked(1, &destroyed)); // the thread's own pool takes it
        gate->WaitOpen();
    });
    thread::Thread* started = thread::StartNamedThread(work.get());
    EXPECT_EQ(started->GetRunnable(), work.get());
    EXPECT_TRUE(started->IsAlive());
    // While the gate is closed, a 0.05 s join times out and returns kWaitTimeout.
    EXPECT_EQ(started->JoinFor(0.05), system::kWaitTimeout);
    gate->Open();
    started->Join();
    EXPECT_FALSE(started->IsAlive());
    // Joining a finished thread returns 0 at once.
    EXPECT_EQ(started->JoinFor(10), 0u);
    // The Tracked object was destroyed with the thread's pool by the time Join returned.
    EXPECT_EQ(destroyed, std::vector<int>{1});
    EXPECT_EQ(started->ReferenceCount(), 1); // the running thread's reference is gone
}

TEST_F(ThreadTest, NamesCountUpAndCanChange) {
    // Each MakeThreadName call takes the next number, and a newly started thread takes the one
    // after that.
    const int first = NumberOf(Narrow(thread::MakeThreadName()));
    const int second = NumberOf(Narrow(thread::MakeThreadName()));
    EXPECT_EQ(second, first + 1);
    Ref<thread::INKRunnable> idle = CreateRunnable([] {});
    thread::Thread* started = thread::StartNamedThread(idle.get());
    EXPECT_EQ(NumberOf(Narrow(started->Name())), second + 1);
    started->SetName(data::MakeLiteral("renamed"));
    EXPECT_EQ(Narrow(started->Name()), "renamed");
    EXPECT_THROW(started->SetName(nullptr), base::NKNullPtr);
    started->Join();

    thread::Thread* named =
        thread::StartThreadAutoreleased(idle.get(), data::MakeLiteral("worker"), 256 * 1024);
    EXPECT_EQ(Narrow(named->Name()), "worker");
    named->Join();
    EXPECT_THROW(thread::StartThreadAutoreleased(nullptr, data::MakeLiteral("x"), 0),
                 base::NKNullPtr);
    EXPECT_THROW(thread::StartThreadAutoreleased(idle.get(), nullptr, 0), base::NKNullPtr);
    EXPECT_THROW(thread::StartNamedThread(nullptr), base::NKNullPtr);
}

TEST_F(ThreadTest, CurrentThreadWrapsMainAndForeignThreads) {
    // The main thread's object is named Main, is the same object on every call, and has no
    // runnable.
    EXPECT_EQ(Narrow(thread::CurrentThread()->Name()), "Main");
    EXPECT_EQ(thread::CurrentThread(), thread::CurrentThread());
    EXPECT_TRUE(thread::CurrentThread()->IsAlive());
    EXPECT_EQ(thread::CurrentThread()->GetRunnable(), nullptr);
    thread::CurrentThread()->Join(); // its own object: at once

    std::string foreignName;
    bool same = false;
    // A thread not started by the library gets its own pool first. It then gets a Thread object on
    // first request, which is kept for later calls and named with the NKThread- prefix.
    std::thread foreign([&] {
        base::AutoReleaseScope scope;
        thread::Thread* current = thread::CurrentThread();
        same = current == thread::CurrentThread();
        foreignName = Narrow(current->Name());
        // A thread joining itself returns 0 at once instead of deadlocking.
        EXPECT_EQ(current->JoinFor(5), 0u);
    });
    foreign.join();
    EXPECT_TRUE(same);
    EXPECT_EQ(foreignName.rfind("NKThread-", 0), 0u);
}

TEST_F(ThreadTest, EscapingExceptionsAreLoggedAndTheThreadEndsNormally) {
    Ref<thread::INKRunnable> library =
        CreateRunnable([] { base::RaiseIllegalState("broken %d", 7); });
    Ref<thread::INKRunnable> standard = CreateRunnable([] { throw std::runtime_error("bad"); });
    ::testing::internal::CaptureStderr();
    // Join waits for each thread, so both escaping exceptions have been logged before stderr is
    // read back.
    thread::StartThreadAutoreleased(library.get(), data::MakeLiteral("lib"), 0)->Join();
    thread::StartThreadAutoreleased(standard.get(), data::MakeLiteral("std"), 0)->Join();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // A library exception gives two lines, one naming the thread and one with the exception class
    // and message. A standard exception gives a single line with the thread name and what().
    EXPECT_NE(logged.find(": ERROR INKException in thread \"lib\"\r\n"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find(": ERROR nkfoundation::base::NKIllegalState: broken 7\r\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(": ERROR std::exception in thread \"std\": bad\r\n"), std::string::npos)
        << logged;
}

// An exception of any other type, here an int, writes a FATAL line and ends the process.
// EXPECT_DEATH runs the block in a child process, which needs its own pool.
TEST(ThreadDeathTest, UnknownExceptionsEndTheProcessAfterAFatalLine) {
    EXPECT_DEATH(
        {
            base::AutoReleaseScope scope;
            Ref<thread::INKRunnable> odd = CreateRunnable([] { throw 42; });
            thread::StartThreadAutoreleased(odd.get(), data::MakeLiteral("odd"), 0)->Join();
        },
        "FATAL Unknown uncaught exception in thread \"odd\"");
}

TEST_F(ThreadTest, PrioritySteps) {
    struct Case {
        double level;
        int32_t win32;
    };
    // Levels run from 0 to 1, with 0.5 giving the normal priority 0. Both ends saturate at -15 and
    // 15, and 0.07 and 0.93 already reach them.
    for (const Case& c : {Case{0, -15}, Case{0.07, -15}, Case{0.15, -2}, Case{0.3, -1},
                          Case{0.5, 0}, Case{0.6, 1}, Case{0.7, 2}, Case{0.93, 15}, Case{1, 15}}) {
        EXPECT_EQ(thread::Win32PriorityOfLevel(c.level), c.win32) << c.level;
    }
    // Values below 0, values above 1 and NaN are all refused with NKIllegalArgument.
    for (double bad : {-0.1, 1.5, std::nan("")}) {
        try {
            thread::Win32PriorityOfLevel(bad);
            FAIL() << bad;
        } catch (const base::NKIllegalArgument& e) {
            EXPECT_EQ(Narrow(e.Message()).rfind("Bad priority: ", 0), 0u);
        }
    }

    Ref<Gate> gate = Ref<Gate>::Adopt(new Gate());
    Ref<thread::INKRunnable> work = CreateRunnable([&] { gate->WaitOpen(); });
    thread::Thread* started = thread::StartNamedThread(work.get());
    // A new thread starts at level 0.5.
    EXPECT_EQ(started->GetPriority(), 0.5);
    started->SetPriority(0); // lowering needs no privilege
    EXPECT_EQ(started->GetPriority(), 0);
    EXPECT_THROW(started->SetPriority(-0.1), base::NKIllegalArgument);
    // A refused value leaves the priority as it was.
    EXPECT_EQ(started->GetPriority(), 0);
    gate->Open();
    started->Join();
}

TEST_F(ThreadTest, WaitableRunnableRunsOnceAndRefusesToDeadlock) {
    int runs = 0;
    Ref<thread::INKRunnable> count = CreateRunnable([&] { ++runs; });
    // Wraps count so that it runs at most once and can be waited on.
    thread::WaitableRunnable* once = thread::MakeWaitableRunnable(count.get());
    EXPECT_EQ(once->GetRunnable(), count.get());
    once->Run();
    once->Wait(); // done: at once
    try {
        // A second Run raises and does not run count again, so runs stays 1.
        once->Run();
        FAIL();
    } catch (const base::NKIllegalState& e) {
        EXPECT_EQ(Narrow(e.Message()), "Already Running");
    }
    EXPECT_EQ(runs, 1);

    thread::WaitableRunnable* self = nullptr;
    // self is read only when Run calls the lambda, and by then it has been set.
    Ref<thread::INKRunnable> waitOnItself = CreateRunnable([&] { self->Wait(); });
    self = thread::MakeWaitableRunnable(waitOnItself.get());
    try {
        // Calling Wait from inside the same object's Run raises instead of blocking forever, and
        // the exception leaves Run.
        self->Run();
        FAIL();
    } catch (const base::NKIllegalState& e) {
        EXPECT_EQ(Narrow(e.Message()), "Deadlock prevented");
    }
    // Finished by the exception, which every waiter gets.
    EXPECT_THROW(self->Wait(), base::NKIllegalState);
    EXPECT_THROW(thread::MakeWaitableRunnable(nullptr), base::NKNullPtr);
}

// Active while its counter lasts; each question uses one up.
class CountdownDisposable : public util::INKDisposable {
public:
    explicit CountdownDisposable(int answers) : answers_(answers) {}
    // Uses post-decrement: with 1 answer, the first call sees 1 and returns true, and every later
    // call returns false.
    bool IsActive() override { return answers_-- > 0; }

private:
    int answers_;
};

// Active until the test says otherwise.
class SwitchDisposable : public util::INKDisposable {
public:
    bool IsActive() override { return active; }
    // Atomic so that it can be switched from a thread other than the one running the loop.
    std::atomic<bool> active{true};
};

class RunLoopTest : public PoolTest {
protected:
    // The run loop of the thread the fixture was made on, which is the main thread.
    system::WinRunLoop* loop = system::CurrentRunLoop();
};

TEST_F(RunLoopTest, MainThreadLoopIsMadeAtStartAndKept) {
    EXPECT_EQ(loop, base::g_pMainRunLoop);
    EXPECT_EQ(loop, system::CurrentRunLoop());
    // The native handle is the loop's own address.
    EXPECT_EQ(loop->NativeHandle(), reinterpret_cast<uintptr_t>(loop));
}

TEST_F(RunLoopTest, RunWithNothingToDoReturnsAtOnceAndPerformOnOwnThreadRunsAtOnce) {
    // With no work and nothing keeping it alive, Run returns kRunLoopFinished at once.
    EXPECT_EQ(loop->Run(), system::kRunLoopFinished);
    int runs = 0;
    Ref<thread::INKRunnable> count = CreateRunnable([&] { ++runs; });
    // A waiting Perform on the loop's own thread runs the work immediately; a Perform that does
    // not wait queues the work, which runs only in the next Run.
    loop->Perform(count.get(), true);
    EXPECT_EQ(runs, 1);
    loop->Perform(count.get(), false);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(loop->Run(), system::kRunLoopFinished);
    EXPECT_EQ(runs, 2);
    EXPECT_THROW(loop->Perform(nullptr, false), base::NKNullPtr);
}

TEST_F(RunLoopTest, StopsPostedBeforeARunAreDiscardedAndDisposablesKeepItRunning) {
    // A Stop before any Run is dropped, so it does not end the RunFor below.
    loop->Stop();
    auto* keepAlive = new SwitchDisposable();
    // An active disposable keeps the loop busy, so RunFor lasts its whole 0.05 s and returns
    // kRunLoopTimedOut; the null disposable is ignored without raising.
    loop->AddDisposable(keepAlive);
    loop->AddDisposable(nullptr);
    EXPECT_EQ(loop->RunFor(0.05), system::kRunLoopTimedOut);
    // Disposables that turn inactive are pruned, and then the loop has nothing left to do.
    loop->AddDisposable(AutoRelease(new CountdownDisposable(1)));
    keepAlive->active = false;
    Release(keepAlive);
    // The countdown reports active once. After that, and with the switch turned off, this RunFor
    // still times out, and the Run that follows finds nothing left and finishes.
    EXPECT_EQ(loop->RunFor(0.05), system::kRunLoopTimedOut);
    EXPECT_EQ(loop->Run(), system::kRunLoopFinished);
}

TEST(RunLoopThreadTest, OtherThreadsPerformAndStopAndTheLoopDiesWithItsThread) {
    base::AutoReleaseScope scope;
    std::vector<int> destroyed;
    std::atomic<system::WinRunLoop*> threadLoop{nullptr};
    std::atomic<int> result{-1};
    Ref<Gate> ready = Ref<Gate>::Adopt(new Gate());
    Ref<thread::INKRunnable> body = CreateRunnable([&] {
        // CurrentRunLoop called on the runner thread gives that thread its own loop.
        system::WinRunLoop* own = system::CurrentRunLoop();
        auto* keepAlive = new SwitchDisposable();
        own->AddDisposable(keepAlive);
        Release(keepAlive);
        own->AddDisposable(AutoRelease(new Tracked(9, &destroyed)));
        // The loop pointer is published before the gate opens, so the test thread reads it only
        // after it is set.
        threadLoop = own;
        ready->Open();
        // keepAlive keeps Run going until Stop arrives, and its result is stored for the check
        // after Join.
        result = own->Run();
    });
    thread::Thread* runner = thread::StartNamedThread(body.get());
    ready->WaitOpen();

    std::vector<std::string> ranOn;
    Ref<thread::INKRunnable> record =
        CreateRunnable([&] { ranOn.push_back(Narrow(thread::CurrentThread()->Name())); });
    // A waiting Perform from another thread runs the work on the runner's thread and returns only
    // after it has run.
    threadLoop.load()->Perform(record.get(), true);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], Narrow(runner->Name()));

    // A failing runnable is logged and the next one still runs.
    Ref<thread::INKRunnable> failing = CreateRunnable([] { base::RaiseIllegalState("queued"); });
    ::testing::internal::CaptureStderr();
    // Work queued without waiting that raises is logged on stderr; the waiting Perform after it
    // shows that the loop kept running.
    threadLoop.load()->Perform(failing.get(), false);
    threadLoop.load()->Perform(record.get(), true);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("NKIllegalState: queued"), std::string::npos) << logged;
    EXPECT_EQ(ranOn.size(), 2u);

    // A waiting caller gets what the work raised, and the loop goes on.
    ::testing::internal::CaptureStderr();
    try {
        // With waiting, the exception raised by the work is raised again in the caller.
        threadLoop.load()->Perform(failing.get(), true);
        ADD_FAILURE() << "the work's exception did not reach the waiter";
    } catch (const base::NKIllegalState& e) {
        EXPECT_EQ(Narrow(e.Message()), "queued");
    }
    threadLoop.load()->Perform(record.get(), true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ranOn.size(), 3u);

    // A Stop sent from another thread ends Run with kRunLoopStopped and lets the runner finish.
    threadLoop.load()->Stop();
    runner->Join();
    EXPECT_EQ(result, system::kRunLoopStopped);
    EXPECT_EQ(destroyed, std::vector<int>{9}); // the loop went with the thread's local objects
}

} // namespace
} // namespace nkfoundation
