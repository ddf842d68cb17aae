// The cross-process lock that serialises all writers of one log file.
#pragma once

#include <memory>
#include <string>

namespace platform {
class NamedMutex;
}

namespace vell {

class LogMutex {
public:
    LogMutex();
    ~LogMutex();

    // Opens the mutex of `name` (the log file's name) unless one is held already; answers
    // whether a mutex is held.
    bool create(const std::string& name);

    // Waits up to 2000 ms; true when the mutex is now held. A holder that died counts as having
    // released it.
    bool wait();

    void release();

    // True when the last wait took the mutex from a holder that died: its line may be torn.
    bool previousHolderDied() const;

private:
    std::unique_ptr<platform::NamedMutex> mutex_;
};

} // namespace vell
