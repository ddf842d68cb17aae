// How long a send may wait for room in a full mailslot: at most about 100 ms each, not at all
// while the sending thread holds a lock that other threads of the library wait for, and within
// one shared budget for all the sends of one pump pass.
#pragma once

#include <chrono>

namespace VoObjects::Hopline {

// The longest wait of one send, and the budget of one pump pass.
inline constexpr std::chrono::milliseconds kLongestSendWait{100};

// While one lives on a thread, that thread's sends do not wait for room.
class NoSendWait {
public:
    NoSendWait();
    ~NoSendWait();
    NoSendWait(const NoSendWait&) = delete;
    NoSendWait& operator=(const NoSendWait&) = delete;
};

// While one lives on a thread, that thread's sends wait at most `budget` together. A budget
// opened inside another keeps the outer one.
class SendWaitBudget {
public:
    explicit SendWaitBudget(std::chrono::milliseconds budget = kLongestSendWait);
    ~SendWaitBudget();
    SendWaitBudget(const SendWaitBudget&) = delete;
    SendWaitBudget& operator=(const SendWaitBudget&) = delete;

private:
    bool outermost_;
};

// How long the calling thread's next send may wait for room.
std::chrono::milliseconds sendWaitAllowance();
// Counts `waited` against the calling thread's budget, when it has one.
void chargeSendWait(std::chrono::steady_clock::duration waited);

} // namespace VoObjects::Hopline
