#include "postkit/CActiveObject.h"

#include "postkit/CActiveTask.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

namespace postkit {

namespace {

// Stop lines are read by people tailing the console file; flush so they appear in order with the
// other writers of standard output.
void printLine(const char* a_pFormat, const std::string& a_sName) {
    std::printf(a_pFormat, a_sName.c_str());
    std::fflush(stdout);
}

} // namespace

CActiveObject::CActiveObject(std::string a_sName) : m_sName(std::move(a_sName)) {}

CActiveObject::~CActiveObject() {
    Stop();
    // Stop called earlier from the worker itself only asked the loop to quit; the thread object
    // must not go while its thread still runs.
    if (QThread::currentThread() != &m_tThread) {
        m_tThread.wait();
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
    QCoreApplication::postEvent(this, pTask, GetQtType(a_ePriority));
    return 0;
}

int CActiveObject::AddObject(QObject* a_pObject) {
    if (a_pObject == nullptr) {
        return 3;
    }
    a_pObject->moveToThread(&m_tThread);
    return 0;
}

int CActiveObject::DeleteOnActiveObjectExit(QObject* a_pObject) {
    if (a_pObject == nullptr) {
        return 1;
    }
    const auto tConnection =
        QObject::connect(&m_tThread, &QThread::finished, a_pObject, &QObject::deleteLater);
    return tConnection ? 0 : 1;
}

int CActiveObject::Stop() {
    if (m_bStopped) {
        printLine("Active object stop: already stopped(%s)\n", m_sName);
        return 0;
    }
    if (QThread::currentThread() == &m_tThread) {
        // A thread cannot wait for itself: end the loop after the running task and leave the
        // wait, and the stopped state, to the next Stop from another thread.
        m_bQuitting = true;
        m_tThread.quit();
        printLine("Active object stop: called on its own thread, quitting without wait (%s)\n",
                  m_sName);
        return 1;
    }
    int iStatus = 1;
    m_bQuitting = true;
    if (m_tThread.isRunning()) {
        m_tThread.quit();
        m_tThread.wait();
        printLine("Thread wait and quit complete (%s)\n", m_sName);
        iStatus = 4;
    } else {
        printLine("Active object stop: Thread not in running state (%s)\n", m_sName);
    }
    m_bStopped = true;
    // Release what the dropped tasks hold now rather than when the object goes.
    QCoreApplication::removePostedEvents(this);
    return iStatus;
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
    // An exception must not unwind through Qt's event loop: report it and go on with the next task.
    try {
        pTask->ProcessTask();
    } catch (const std::exception& tError) {
        std::printf("Active object task failed (%s, %s): %s\n", m_sName.c_str(),
                    pTask->GetDescription(), tError.what());
        std::fflush(stdout);
    } catch (...) {
        std::printf("Active object task failed (%s, %s): unknown exception\n", m_sName.c_str(),
                    pTask->GetDescription());
        std::fflush(stdout);
    }
    return true;
}

} // namespace postkit
