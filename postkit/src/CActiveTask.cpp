/*
 * A Qt event that carries either a plain function or a shared request: the worker's event handler
 * calls ProcessTask, and GetDescription names the task when it reports a failure.
 */
#include "postkit/CActiveTask.h"

#include <utility>

namespace postkit {

CActiveTask::CActiveTask(std::function<void()> a_tFunction)
    : QEvent(QEvent::None), m_eKind(TASK_KIND_FUNCTION), m_tFunction(std::move(a_tFunction)) {}

CActiveTask::CActiveTask(IAsyncRequestSharedPtr a_pRequest)
    : QEvent(QEvent::None), m_eKind(TASK_KIND_REQUEST), m_pRequest(std::move(a_pRequest)) {}

CActiveTask::~CActiveTask() = default;

void CActiveTask::ProcessTask() {
    if (m_eKind == TASK_KIND_FUNCTION) {
        m_tFunction(); // an empty function throws std::bad_function_call
        return;
    }
    // A request task without a request throws like an empty function, so the worker reports it as
    // a failed task.
    if (!m_pRequest) {
        throw std::bad_function_call();
    }
    // Execute's result goes straight to OnCompleted; both run on the worker thread.
    m_pRequest->OnCompleted(m_pRequest->Execute());
}

const char* CActiveTask::GetDescription() const {
    if (m_eKind == TASK_KIND_REQUEST && m_pRequest) {
        return m_pRequest->GetName();
    }
    return "function";
}

} // namespace postkit
