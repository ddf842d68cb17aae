/*
 * Keeps all its state per thread, so a scope on one thread never changes another's sends.
 * NoSendWait scopes nest by counting, and they win over any budget. Only the outermost
 * SendWaitBudget sets and clears the budget, so an inner one leaves the outer budget's remainder
 * in place.
 */
#include "Transport/SendWait.h"

#include <algorithm>

namespace VoObjects::Hopline {

namespace {

using Clock = std::chrono::steady_clock;

// Per thread: how many NoSendWait scopes are open, and what is left of the open budget.
thread_local int noWaitDepth = 0;
thread_local bool budgetOpen = false;
thread_local Clock::duration budgetLeft{};

} // namespace

NoSendWait::NoSendWait() {
    ++noWaitDepth;
}

NoSendWait::~NoSendWait() {
    --noWaitDepth;
}

SendWaitBudget::SendWaitBudget(std::chrono::milliseconds budget) : outermost_(!budgetOpen) {
    if (outermost_) {
        budgetOpen = true;
        budgetLeft = budget;
    }
}

SendWaitBudget::~SendWaitBudget() {
    if (outermost_) {
        budgetOpen = false;
    }
}

std::chrono::milliseconds sendWaitAllowance() {
    if (noWaitDepth > 0) {
        return std::chrono::milliseconds(0);
    }
    if (!budgetOpen) {
        return kLongestSendWait;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budgetLeft);
    // A long wait can overspend the budget, making it negative; the clamp then turns it into zero.
    // For example, 70 ms charged against 100 ms leaves 30 ms.
    return std::clamp(left, std::chrono::milliseconds(0), kLongestSendWait);
}

void chargeSendWait(Clock::duration waited) {
    if (budgetOpen) {
        budgetLeft -= waited;
    }
}

} // namespace VoObjects::Hopline
