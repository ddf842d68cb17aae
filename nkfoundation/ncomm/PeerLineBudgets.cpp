/*
 * Keeps one LineRateLimit per peer user and picks, for each error, the budget it is charged to.
 * Admit creates that budget on first use and asks it whether a line may be written. NextCountDue,
 * TakeDueCounts and TakeAllCounts gather the counts of errors that were passed over. Spent budgets
 * are removed when the table is full and a new user arrives, and on each TakeDueCounts.
 */
#include "nkfoundation/ncomm/PeerLineBudgets.h"

namespace nkfoundation::ncomm {

namespace {

constexpr PeerUser kRoot{uid_t{0}};

} // namespace

// try_emplace builds a budget with window_ only when the charged user has none yet. count is
// written to unlogged only when the line is admitted, so a refused call leaves unlogged unchanged.
bool PeerLineBudgets::Admit(PeerUser user, Clock::time_point now, Unlogged& unlogged) {
    const PeerUser charged = ChargedUser(user, now);
    util::LineRateLimit& budget = budgets_.try_emplace(charged, window_).first->second;
    uint64_t count = 0;
    if (!budget.Admit(now, count)) {
        return false;
    }
    unlogged = {charged, count};
    return true;
}

// Scans every budget and keeps the earliest due time; it is empty when no budget reports one.
std::optional<PeerLineBudgets::Clock::time_point> PeerLineBudgets::NextCountDue() const {
    std::optional<Clock::time_point> first;
    for (const auto& [user, budget] : budgets_) {
        const std::optional<Clock::time_point> due = budget.CountDueAt();
        if (due && (!first || *due < *first)) {
            first = due;
        }
    }
    return first;
}

std::vector<PeerLineBudgets::Unlogged> PeerLineBudgets::TakeDueCounts(Clock::time_point now) {
    std::vector<Unlogged> counts;
    for (auto& [user, budget] : budgets_) {
        if (const uint64_t count = budget.TakeDueCount(now); count > 0) {
            counts.push_back({user, count});
        }
    }
    DropSpent(now);
    return counts;
}

std::vector<PeerLineBudgets::Unlogged> PeerLineBudgets::TakeAllCounts() {
    std::vector<Unlogged> counts;
    for (auto& [user, budget] : budgets_) {
        if (const uint64_t count = budget.TakeCount(); count > 0) {
            counts.push_back({user, count});
        }
    }
    return counts;
}

// Root and users that already have a budget are charged directly. Only a new user in a full table
// triggers a pass over the spent budgets before it falls back to kOtherUsers.
PeerUser PeerLineBudgets::ChargedUser(PeerUser user, Clock::time_point now) {
    if (user == kRoot || budgets_.count(user) != 0 || HasRoomForAnotherUser()) {
        return user;
    }
    DropSpent(now);
    return HasRoomForAnotherUser() ? user : PeerUser(kOtherUsers);
}

// Root is left out of the count. With kMaxBudgets 64, up to 63 other budgets fit, one of them the
// kOtherUsers budget. At 62 a new user still gets its own; at 63 it is charged to kOtherUsers.
bool PeerLineBudgets::HasRoomForAnotherUser() const {
    // The last place is kept for the budget that users beyond the bound share.
    return budgets_.size() - budgets_.count(kRoot) < kMaxBudgets - 1;
}

void PeerLineBudgets::DropSpent(Clock::time_point now) {
    for (auto budget = budgets_.begin(); budget != budgets_.end();) {
        // erase returns the next iterator, so removing entries while walking the map stays valid.
        budget = budget->second.IsSpent(now) ? budgets_.erase(budget) : std::next(budget);
    }
}

} // namespace nkfoundation::ncomm
