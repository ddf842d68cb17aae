// One task posted to an active object: a function or a request, carried as a Qt event.
#pragma once

#include "postkit/IAsyncRequest.h"

#include <QEvent>

#include <functional>

namespace postkit {

class CActiveTask : public QEvent {
public:
    enum TASK_KIND_E { TASK_KIND_FUNCTION = 0, TASK_KIND_REQUEST = 1 };

    explicit CActiveTask(std::function<void()> a_tFunction);
    explicit CActiveTask(IAsyncRequestSharedPtr a_pRequest);
    ~CActiveTask() override;

    // Runs the carried function, or the carried request followed by its completion. Exceptions
    // thrown by the work reach the caller.
    void ProcessTask();

    TASK_KIND_E GetKind() const { return m_eKind; }
    // A short description for failure reports: the request's name, or "function".
    const char* GetDescription() const;

private:
    TASK_KIND_E m_eKind;
    std::function<void()> m_tFunction;
    IAsyncRequestSharedPtr m_pRequest;
};

} // namespace postkit
