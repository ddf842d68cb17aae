// The Qt realisation of IActiveObject: a QThread running its event loop, tasks as posted events.
#pragma once

#include "postkit/IActiveObject.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

namespace postkit {

class CActiveTask;
class CActiveObject;
using CActiveObjectUniquePtr = std::unique_ptr<CActiveObject>;

class CActiveObject : public QObject, public IActiveObject {
public:
    // Creates and starts an active object; see IActiveObject::GetInstance.
    static int GetInstance(CActiveObjectUniquePtr& a_pActiveObject, const std::string& a_sName);

    // The Qt event priority for a task priority: -1 low, 0 normal, 1 high; 0 for unknown values.
    static int GetQtType(ACTIVE_REQ_PRIORITY_E a_ePriority);

    // Stops the worker (waiting for its running task) before the thread object goes.
    ~CActiveObject() override;

    int ProcessMethod(const std::function<void()>& a_tTask, ACTIVE_REQ_PRIORITY_E a_ePriority,
                      int a_iUnused) override;
    int AddObject(QObject* a_pObject) override;
    int DeleteOnActiveObjectExit(QObject* a_pObject) override;
    int Stop() override;
    void CancelAllRequests() override;

    // Runs a posted task on the worker thread; other events go to QObject.
    bool event(QEvent* a_pEvent) override;

private:
    explicit CActiveObject(std::string a_sName);

    // Names and starts the worker thread and moves this object onto it. Returns 0.
    int Init();
    // Reports a task that ended with an exception, on standard output like the stop lines.
    void ReportFailedTask(const CActiveTask& a_tTask, const char* a_pReason) const;

    QThread m_tThread;
    std::string m_sName;
    bool m_bStopped = false;
    // Set when the loop is asked to quit: tasks delivered after that are dropped, not run.
    std::atomic<bool> m_bQuitting{false};
};

} // namespace postkit
