// Per-thread participants: objects that a thread record points at and that are told when
// their thread ends.
#pragma once

namespace nkfoundation {

class INKBase {
public:
    virtual ~INKBase() = default;
};

namespace thread::TLS {

class Base : public INKBase {
public:
    // The owning thread is ending.
    virtual void OnThreadExit() = 0;
};

} // namespace thread::TLS
} // namespace nkfoundation
