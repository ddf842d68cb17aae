// INKRunnable: work that a thread or a run loop runs, and the runnable over a plain function.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <type_traits>
#include <utility>

namespace nkfoundation::thread {

class INKRunnable : public INKType {
public:
    virtual void Run() = 0;
};

namespace impl {

// Runs a function object.
template <class F>
class Runnable final : public INKRunnable {
public:
    explicit Runnable(F function) : function_(std::move(function)) {}
    void Run() override { function_(); }

private:
    F function_;
};

} // namespace impl

// A new runnable calling function (owned).
template <class F>
Ref<INKRunnable> CreateRunnable(F function) {
    return Ref<INKRunnable>::Adopt(new impl::Runnable<std::decay_t<F>>(std::move(function)));
}

} // namespace nkfoundation::thread
