#include "postkit/CActiveObject.h"

#include "postkit/CActiveTask.h"

#include "RaceDetectorHandOver.h"
#include "postkit/StandardOutput.h"

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <new>
#include <utility>

namespace postkit {

CActiveObject::CActiveObject(std::string a_sName) : m_sName(std::move(a_sName)) {}

CActiveObject::~CActiveObject() {
    Stop();
    // Stop called earlier from the worker itself only asked the loop to quit; the thread object
    // must not go while its thread still runs.
    if (QThread::currentThread() != &m_tThread) {
        m_tThread.wait();
        // The worker's last steps (among them reading the slot object of the connection made in
        // Init, which goes with the thread object) come before what follows.
        TakeOver(&m_tThread);
    }
}

int CActiveObject::GetInstance(CActiveObjectUniquePtr& a_pActiveObject,
                               const std::string& a_sName) {
    CActiveObjectUniquePtr pCreated(new (std::nothrow) CActiveObject(a_sName));
    if (!pCreated) {
        return 3;
    }
    const int iStatus = pCreated->Init();
    if (iStatus != 0) {
        return iStatus;
    }
    a_pActiveObject = std::move(pCreated);
    return 0;
}

int CActiveObject::Init() {
    m_tThread.setObjectName(QString::fromStdString(m_sName));
    // Connected first, so it runs before the deletions DeleteOnActiveObjectExit asks for. It is
    // the worker's last step in our code: the destructor takes it over after the thread's end.
    QObject::connect(&m_tThread, &QThread::finished, [this] {
        TakeOver(this);
        HandOver(&m_tThread);
    });
    m_tThread.start(QThread::InheritPriority);
    moveToThread(&m_tThread);
    return 0;
}

int CActiveObject::GetQtType(ACTIVE_REQ_PRIORITY_E a_ePriority) {
    switch (a_ePriority) {
    case ACTIVE_REQ_PRIORITY_LOW:
        return Qt::LowEventPriority;
    case ACTIVE_REQ_PRIORITY_HIGH:
        return Qt::HighEventPriority;
    case ACTIVE_REQ_PRIORITY_NORMAL:
    default:
        return Qt::NormalEventPriority;
    }
}

int CActiveObject::ProcessMethod(const std::function<void()>& a_tTask,
                                 ACTIVE_REQ_PRIORITY_E a_ePriority, int /*a_iUnused*/) {
    // An empty function could only fail on the worker; refuse it here where the caller can see.
    if (!a_tTask) {
        return 3;
    }
    auto* pTask = new (std::nothrow) CActiveTask(a_tTask);
    if (pTask == nullptr) {
        return 3;
    }
    HandOver(this);
    const CQtQueueWork tQueueWork;
    QCoreApplication::postEvent(this, pTask, GetQtType(a_ePriority));
    return 0;
}

int CActiveObject::AddObject(QObject* a_pObject) {
    if (a_pObject == nullptr) {
        return 3;
    }
    HandOver(this);
    a_pObject->moveToThread(&m_tThread);
    return 0;
}

int CActiveObject::DeleteOnActiveObjectExit(QObject* a_pObject) {
    if (a_pObject == nullptr) {
        return 1;
    }
    const auto tConnection =
        QObject::connect(&m_tThread, &QThread::finished, a_pObject, &QObject::deleteLater);
    // After connecting, so the slot object that the worker reads and frees is handed over too.
    HandOver(this);
    return tConnection ? 0 : 1;
}

int CActiveObject::Stop() {
    if (m_bStopped) {
        WriteStandardOutputLine("Active object stop: already stopped(" + m_sName + ")");
        return 0;
    }
    if (QThread::currentThread() == &m_tThread) {
        // A thread cannot wait for itself: end the loop after the running task and leave the
        // wait, and the stopped state, to the next Stop from another thread.
        m_bQuitting = true;
        m_tThread.quit();
        WriteStandardOutputLine(
            "Active object stop: called on its own thread, quitting without wait (" + m_sName +
            ")");
        return 1;
    }
    int iStatus = 1;
    m_bQuitting = true;
    HandOver(this);
    if (m_tThread.isRunning()) {
        m_tThread.quit();
        m_tThread.wait();
        WriteStandardOutputLine("Thread wait and quit complete (" + m_sName + ")");
        iStatus = 4;
    } else {
        WriteStandardOutputLine("Active object stop: Thread not in running state (" + m_sName +
                                ")");
    }
    m_bStopped = true;
    // Release what the dropped tasks hold now rather than when the object goes.
    QCoreApplication::removePostedEvents(this);
    return iStatus;
}

void CActiveObject::ReportFailedTask(const CActiveTask& a_tTask, const char* a_pReason) const {
    WriteStandardOutputLine("Active object task failed (" + m_sName + ", " +
                            a_tTask.GetDescription() + "): " + a_pReason);
}

void CActiveObject::CancelAllRequests() {
    QCoreApplication::removePostedEvents(this);
}

bool CActiveObject::event(QEvent* a_pEvent) {
    auto* pTask = dynamic_cast<CActiveTask*>(a_pEvent);
    if (pTask == nullptr) {
        return QObject::event(a_pEvent);
    }
    // The loop may deliver a whole batch of queued events before it sees the quit request.
    if (m_bQuitting) {
        return true;
    }
    TakeOver(this);
    // An exception must not unwind through Qt's event loop: report it and go on with the next task.
    try {
        pTask->ProcessTask();
    } catch (const std::exception& tError) {
        ReportFailedTask(*pTask, tError.what());
    } catch (...) {
        ReportFailedTask(*pTask, "unknown exception");
    }
    return true;
}

} // namespace postkit
