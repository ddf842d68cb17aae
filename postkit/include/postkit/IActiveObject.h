// A named worker thread with its own event loop that runs posted tasks one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QObject;

namespace postkit {

// Priority of a posted task: higher runs first; tasks of equal priority run in posting order.
// Any other value counts as ACTIVE_REQ_PRIORITY_NORMAL; the fixed underlying type makes every int
// a valid value to pass.
enum ACTIVE_REQ_PRIORITY_E : int {
    ACTIVE_REQ_PRIORITY_LOW = 0,
    ACTIVE_REQ_PRIORITY_NORMAL = 1,
    ACTIVE_REQ_PRIORITY_HIGH = 2,
};

class IActiveObject;
using IActiveObjectUniquePtr = std::unique_ptr<IActiveObject>;

class IActiveObject {
public:
    // Queues a copy of a_tTask to run on the worker thread. Returns 0 when queued, 3 when the task
    // is empty or could not be allocated. The last argument is not used.
    virtual int ProcessMethod(const std::function<void()>& a_tTask,
                              ACTIVE_REQ_PRIORITY_E a_ePriority, int a_iUnused) = 0;
    // Moves a_pObject's thread affinity to the worker thread. Returns 3 for a null pointer, else 0.
    virtual int AddObject(QObject* a_pObject) = 0;
    // Schedules a_pObject for deletion when the worker thread finishes. Returns 1 for a null
    // pointer or a failed connection, else 0.
    virtual int DeleteOnActiveObjectExit(QObject* a_pObject) = 0;
    // Ends the worker thread after its running task; queued tasks are dropped, never run.
    // Returns 4 when the thread was running and has ended, 1 when it was not running, 0 when
    // already stopped.
    virtual int Stop() = 0;
    // Drops every queued task that has not started yet; a running task completes.
    virtual void CancelAllRequests() = 0;

    virtual ~IActiveObject() = default;

    // Creates a running active object whose thread is named a_sName. Returns 0 and replaces what
    // a_pActiveObject held; on failure returns the code and leaves a_pActiveObject unchanged.
    static int GetInstance(IActiveObjectUniquePtr& a_pActiveObject, const std::string& a_sName);
    // Stops the held active object, if any, announcing the call on standard output. Returns the
    // result of Stop, or 1 when nothing is held.
    static int SafeStop(const IActiveObjectUniquePtr& a_pActiveObject);
};

} // namespace postkit
