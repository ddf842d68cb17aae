// A request object that a worker task may carry in place of a plain function.
#pragma once

#include <cstdint>
#include <memory>

namespace postkit {

// A unit of work with a result: the worker runs Execute and hands its result to OnCompleted, both
// on the worker thread.
class IAsyncRequest {
public:
    // Does the work; the result is passed to OnCompleted.
    virtual int32_t Execute() = 0;
    // A short name for the request, used when the worker reports a failed request.
    virtual const char* GetName() const = 0;
    // Receives the result of Execute.
    virtual void OnCompleted(int32_t a_iResult) = 0;

    virtual ~IAsyncRequest() = default;
};

using IAsyncRequestSharedPtr = std::shared_ptr<IAsyncRequest>;

} // namespace postkit
