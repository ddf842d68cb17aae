// Behaviour of the active-object worker: ordering, stop, cancel, object affinity and failures.
#include "postkit/CActiveObject.h"
#include "postkit/CActiveTask.h"

#include <QPointer>
#include <QThread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace postkit {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A task that holds the worker until the test opens the gate, so that later tasks stay queued.
class Gate {
public:
    // The task marks itself entered and notifies outside the lock, then sleeps until Open, keeping
    // the worker busy until then.
    std::function<void()> BlockingTask() {
        return [this] {
            {
                std::lock_guard<std::mutex> tLock(m_tMutex);
                m_bEntered = true;
            }
            m_tChanged.notify_all();
            std::unique_lock<std::mutex> tLock(m_tMutex);
            m_tChanged.wait(tLock, [this] { return m_bOpen; });
        };
    }
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> tLock(m_tMutex);
        // Fails the test instead of hanging when the worker has not taken the task within 30
        // seconds; the ASSERT returns from this function only.
        ASSERT_TRUE(
            m_tChanged.wait_for(tLock, std::chrono::seconds(30), [this] { return m_bEntered; }));
    }
    void Open() {
        {
            std::lock_guard<std::mutex> tLock(m_tMutex);
            m_bOpen = true;
        }
        m_tChanged.notify_all();
    }

private:
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    // Both flags change only under m_tMutex, which the waits on m_tChanged rely on.
    bool m_bEntered = false;
    bool m_bOpen = false;
};

// Records task labels in the order the worker runs them.
class Journal {
public:
    std::function<void()> Entry(std::string a_sLabel) {
        // The label is copied into the task, so a temporary string may be passed.
        return [this, a_sLabel] {
            std::lock_guard<std::mutex> tLock(m_tMutex);
            m_tLabels.push_back(a_sLabel);
        };
    }
    std::vector<std::string> Labels() {
        // A copy, taken under the same lock the tasks write under.
        std::lock_guard<std::mutex> tLock(m_tMutex);
        return m_tLabels;
    }

private:
    std::mutex m_tMutex;
    std::vector<std::string> m_tLabels;
};

// Posts a task and waits until the worker has run it, so everything posted before has been seen.
void Drain(IActiveObject& a_tWorker) {
    std::promise<void> tDone;
    auto tFuture = tDone.get_future();
    // Low priority puts the marker behind every task already queued, so once it has run they have
    // all run.
    ASSERT_EQ(
        0, a_tWorker.ProcessMethod([&tDone] { tDone.set_value(); }, ACTIVE_REQ_PRIORITY_LOW, -1));
    ASSERT_EQ(std::future_status::ready, tFuture.wait_for(std::chrono::seconds(30)));
}

IActiveObjectUniquePtr MakeWorker(const std::string& a_sName = "TestAO") {
    IActiveObjectUniquePtr pWorker;
    // EXPECT, not ASSERT: an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(0, IActiveObject::GetInstance(pWorker, a_sName));
    EXPECT_NE(nullptr, pWorker);
    return pWorker;
}

// Posts a task that waits at `a_tGate` and then records "running", and waits until the worker
// has taken it, so that tasks posted next stay queued.
void OccupyWorker(IActiveObject& a_tWorker, Gate& a_tGate, Journal& a_tJournal) {
    // The posting result is not checked here; WaitUntilEntered fails the test if the task never
    // starts.
    a_tWorker.ProcessMethod(
        [&a_tGate, &a_tJournal] {
            a_tGate.BlockingTask()();
            a_tJournal.Entry("running")();
        },
        ACTIVE_REQ_PRIORITY_NORMAL, -1);
    a_tGate.WaitUntilEntered();
}

TEST(ActiveObject, RunsTasksOnItsNamedThread) {
    // Expects the worker thread to carry the given name, and the test's own thread not to.
    auto pWorker = MakeWorker("SoundalignAO");
    std::promise<QString> tName;
    auto tFuture = tName.get_future();
    ASSERT_EQ(0, pWorker->ProcessMethod(
                     [&tName] { tName.set_value(QThread::currentThread()->objectName()); },
                     ACTIVE_REQ_PRIORITY_NORMAL, -1));
    ASSERT_EQ(std::future_status::ready, tFuture.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(QString("SoundalignAO"), tFuture.get());
    EXPECT_NE(QThread::currentThread()->objectName(), QString("SoundalignAO"));
}

TEST(ActiveObject, RunsByPriorityThenPostingOrder) {
    auto pWorker = MakeWorker();
    Gate tGate;
    Journal tJournal;
    // With the worker held at the gate, all six tasks queue up. Once the gate opens they run
    // highest priority first and in posting order within a level, with 7 taken as normal.
    ASSERT_EQ(0, pWorker->ProcessMethod(tGate.BlockingTask(), ACTIVE_REQ_PRIORITY_NORMAL, -1));
    tGate.WaitUntilEntered();
    pWorker->ProcessMethod(tJournal.Entry("normal 1"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("normal 2"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("low"), ACTIVE_REQ_PRIORITY_LOW, -1);
    pWorker->ProcessMethod(tJournal.Entry("normal 3"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("high"), ACTIVE_REQ_PRIORITY_HIGH, -1);
    pWorker->ProcessMethod(tJournal.Entry("unknown counts as normal"),
                           static_cast<ACTIVE_REQ_PRIORITY_E>(7), -1);
    tGate.Open();
    Drain(*pWorker);
    EXPECT_THAT(tJournal.Labels(), ElementsAre("high", "normal 1", "normal 2", "normal 3",
                                               "unknown counts as normal", "low"));
}

TEST(ActiveObject, MapsPrioritiesToQtEventPriorities) {
    // Expects low, normal and high as -1, 0 and 1, and an out-of-range -5 as normal's 0.
    EXPECT_EQ(-1, CActiveObject::GetQtType(ACTIVE_REQ_PRIORITY_LOW));
    EXPECT_EQ(0, CActiveObject::GetQtType(ACTIVE_REQ_PRIORITY_NORMAL));
    EXPECT_EQ(1, CActiveObject::GetQtType(ACTIVE_REQ_PRIORITY_HIGH));
    EXPECT_EQ(0, CActiveObject::GetQtType(static_cast<ACTIVE_REQ_PRIORITY_E>(-5)));
}

TEST(ActiveObject, StopReturnsFourThenZero) {
    auto pWorker = MakeWorker("StopTwiceAO");
    // Standard output is captured to check the message each Stop writes: 4 and a quit notice for a
    // running worker, then 0 and an already-stopped notice the second time.
    testing::internal::CaptureStdout();
    EXPECT_EQ(4, pWorker->Stop());
    EXPECT_EQ(0, pWorker->Stop());
    const std::string sOutput = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Thread wait and quit complete (StopTwiceAO)\n"
              "Active object stop: already stopped(StopTwiceAO)\n",
              sOutput);
}

TEST(ActiveObject, StopDropsQueuedTasksAfterTheRunningOne) {
    auto pWorker = MakeWorker();
    Gate tGate;
    Journal tJournal;
    OccupyWorker(*pWorker, tGate, tJournal);
    pWorker->ProcessMethod(tJournal.Entry("queued 1"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("queued 2"), ACTIVE_REQ_PRIORITY_LOW, -1);

    std::promise<void> tStopCalled;
    auto tStopCalledFuture = tStopCalled.get_future();
    // Stop runs on its own thread, since it waits for the task held at the gate; the promise tells
    // the test it is about to be called.
    auto tStopResult = std::async(std::launch::async, [&] {
        tStopCalled.set_value();
        return pWorker->Stop();
    });
    tStopCalledFuture.wait();
    // Stop is waiting for the running task; give it a moment to ask the loop to quit first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tGate.Open();
    ASSERT_EQ(std::future_status::ready, tStopResult.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(4, tStopResult.get());
    // Both queued tasks were dropped: only the task running at the stop finished.
    EXPECT_THAT(tJournal.Labels(), ElementsAre("running"));

    // Posting still succeeds after the stop, but nothing runs any more.
    EXPECT_EQ(0, pWorker->ProcessMethod(tJournal.Entry("late"), ACTIVE_REQ_PRIORITY_HIGH, -1));
    // Destroying the worker shows that the task posted after the stop never ran either.
    pWorker.reset();
    EXPECT_THAT(tJournal.Labels(), ElementsAre("running"));
}

TEST(ActiveObject, StopFromATaskEndsTheLoopAfterThatTask) {
    auto pWorker = MakeWorker("SelfStopAO");
    Journal tJournal;
    std::promise<int> tInnerResult;
    auto tInnerFuture = tInnerResult.get_future();
    testing::internal::CaptureStdout();
    // Stop called from a task on the worker is expected to return 1, and the task posted after it
    // never runs; the later Stop from the test thread may return 4 or 1.
    pWorker->ProcessMethod([&] { tInnerResult.set_value(pWorker->Stop()); },
                           ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("after"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    ASSERT_EQ(std::future_status::ready, tInnerFuture.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(1, tInnerFuture.get());
    const int iOuter = pWorker->Stop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(iOuter == 4 || iOuter == 1) << iOuter;
    EXPECT_TRUE(tJournal.Labels().empty());
}

TEST(ActiveObject, CancelDropsWaitingTasksOnly) {
    auto pWorker = MakeWorker();
    Gate tGate;
    Journal tJournal;
    OccupyWorker(*pWorker, tGate, tJournal);
    pWorker->ProcessMethod(tJournal.Entry("waiting 1"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod(tJournal.Entry("waiting 2"), ACTIVE_REQ_PRIORITY_HIGH, -1);
    // Cancel removes both waiting tasks, whatever their priority, but not the one held at the
    // gate; tasks posted afterwards run as usual.
    pWorker->CancelAllRequests();
    tGate.Open();
    pWorker->ProcessMethod(tJournal.Entry("after cancel"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    Drain(*pWorker);
    EXPECT_THAT(tJournal.Labels(), ElementsAre("running", "after cancel"));
}

TEST(ActiveObject, SurvivesAThrowingTaskAndRefusesAnEmptyOne) {
    auto pWorker = MakeWorker("ThrowAO");
    Journal tJournal;
    testing::internal::CaptureStdout();
    pWorker->ProcessMethod([] { throw std::runtime_error("decoder exploded"); },
                           ACTIVE_REQ_PRIORITY_NORMAL, -1);
    pWorker->ProcessMethod([] { throw 42; }, ACTIVE_REQ_PRIORITY_NORMAL, -1);
    // An empty function is refused with 3. The two throwing tasks are each reported on standard
    // output, by message or as an unknown exception, and the worker still runs the next task.
    EXPECT_EQ(3, pWorker->ProcessMethod(std::function<void()>(), ACTIVE_REQ_PRIORITY_NORMAL, -1));
    pWorker->ProcessMethod(tJournal.Entry("next"), ACTIVE_REQ_PRIORITY_NORMAL, -1);
    Drain(*pWorker);
    const std::string sOutput = testing::internal::GetCapturedStdout();
    EXPECT_THAT(tJournal.Labels(), ElementsAre("next"));
    EXPECT_THAT(sOutput,
                HasSubstr("Active object task failed (ThrowAO, function): decoder exploded\n"));
    EXPECT_THAT(sOutput,
                HasSubstr("Active object task failed (ThrowAO, function): unknown exception\n"));
}

TEST(ActiveObject, AddObjectMovesAffinityAndDeleteOnExitDeletesIt) {
    auto pWorker = MakeWorker();
    // Null objects are refused: 3 from AddObject, 1 from DeleteOnActiveObjectExit.
    EXPECT_EQ(3, pWorker->AddObject(nullptr));
    EXPECT_EQ(1, pWorker->DeleteOnActiveObjectExit(nullptr));

    // QPointer becomes null once the object is deleted, which the end of the test relies on.
    QPointer<QObject> pGuest(new QObject);
    ASSERT_EQ(0, pWorker->AddObject(pGuest));
    std::promise<bool> tSameThread;
    auto tFuture = tSameThread.get_future();
    // Checked on the worker thread: the added object's thread must be the one running the task.
    pWorker->ProcessMethod(
        [&] { tSameThread.set_value(pGuest->thread() == QThread::currentThread()); },
        ACTIVE_REQ_PRIORITY_NORMAL, -1);
    ASSERT_EQ(std::future_status::ready, tFuture.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(tFuture.get());

    ASSERT_EQ(0, pWorker->DeleteOnActiveObjectExit(pGuest));
    testing::internal::CaptureStdout();
    // Stopping the worker is expected to delete the object registered for deletion on exit.
    EXPECT_EQ(4, pWorker->Stop());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pGuest.isNull());
}

TEST(ActiveObject, SafeStopAnnouncesItselfAndStops) {
    auto pWorker = MakeWorker("SafeAO");
    IActiveObjectUniquePtr pNothing;
    testing::internal::CaptureStdout();
    // SafeStop brackets its work in ++ and -- lines; a null pointer is not stopped and gives 1.
    EXPECT_EQ(4, IActiveObject::SafeStop(pWorker));
    EXPECT_EQ(1, IActiveObject::SafeStop(pNothing));
    EXPECT_EQ("IActiveObject::SafeStop++\n"
              "Thread wait and quit complete (SafeAO)\n"
              "IActiveObject::SafeStop--\n"
              "IActiveObject::SafeStop++\n"
              "a_pActiveObject is nil, not calling stop\n"
              "IActiveObject::SafeStop--\n",
              testing::internal::GetCapturedStdout());
}

TEST(ActiveObject, GetInstanceReplacesTheHeldObject) {
    IActiveObjectUniquePtr pWorker = MakeWorker("First");
    IActiveObject* pFirst = pWorker.get();
    testing::internal::CaptureStdout();
    // GetInstance on a pointer already holding a worker is expected to stop that worker first and
    // put a new one in its place, which Drain then shows is running.
    ASSERT_EQ(0, IActiveObject::GetInstance(pWorker, "Second"));
    EXPECT_EQ("Thread wait and quit complete (First)\n", testing::internal::GetCapturedStdout());
    EXPECT_NE(pFirst, pWorker.get());
    Drain(*pWorker);
}

class RecordingRequest : public IAsyncRequest {
public:
    // Execute's 17 is what OnCompleted must receive for the test below to pass.
    int32_t Execute() override { return 17; }
    const char* GetName() const override { return "recording"; }
    void OnCompleted(int32_t a_iResult) override { m_iResult = a_iResult; }
    int32_t m_iResult = 0;
};

TEST(ActiveTask, RequestTaskPassesTheResultOn) {
    auto pRequest = std::make_shared<RecordingRequest>();
    CActiveTask tTask(pRequest);
    EXPECT_EQ(CActiveTask::TASK_KIND_REQUEST, tTask.GetKind());
    // A request task is expected to report kind TASK_KIND_REQUEST and event type None, and running
    // it hands Execute's result to OnCompleted.
    EXPECT_EQ(QEvent::None, tTask.type());
    tTask.ProcessTask();
    EXPECT_EQ(17, pRequest->m_iResult);
    EXPECT_STREQ("recording", tTask.GetDescription());
}

} // namespace
} // namespace postkit
