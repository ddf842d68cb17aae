// One line budget (util::LineRateLimit) per peer user for the errors that end connections, so
// that one user's flood never uses up the lines of another, root's included. Connections whose
// user cannot be read share one budget. A user's budget is kept for its whole window whether or
// not the user still has a connection, so a user that connects one connection at a time does
// not start afresh with each. Spent budgets go; besides root's, which is always its own, the
// table holds at most kMaxBudgets, and users beyond that bound share one budget. Not
// thread-safe.
#pragma once

#include "nkfoundation/util/LineRateLimit.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace nkfoundation::ncomm {

// A connection's peer user; none when the channel cannot tell it.
using PeerUser = std::optional<uid_t>;

class PeerLineBudgets {
public:
    using Clock = util::LineRateLimit::Clock;

    // Far more than the users a host admits (root, its client user, and peers it cannot tell),
    // so the bound only matters to a flood of distinct users.
    static constexpr std::size_t kMaxBudgets = 64;
    // The user whose budget the users beyond the bound share: the value that the kernel never
    // reports as a process's user.
    static constexpr uid_t kOtherUsers = static_cast<uid_t>(-1);

    // The errors of a user that went unlogged.
    struct Unlogged {
        PeerUser user;
        uint64_t count = 0;
    };

    explicit PeerLineBudgets(Clock::duration window = util::LineRateLimit::kWindow)
        : window_(window) {}

    // Whether an error of user's connection at now may have its line. When it may, unlogged
    // holds the errors passed over in the budget it was charged to (kOtherUsers for a user
    // beyond the bound), and that count starts again.
    bool Admit(PeerUser user, Clock::time_point now, Unlogged& unlogged);
    // When the first of the counts waiting to be told may be told in a line of its own (the end
    // of its budget's window); none while no count waits.
    std::optional<Clock::time_point> NextCountDue() const;
    // The waiting counts whose window has ended by now, each taken once; spent budgets go.
    std::vector<Unlogged> TakeDueCounts(Clock::time_point now);
    // Every waiting count, whatever its window.
    std::vector<Unlogged> TakeAllCounts();
    // Budgets held now, root's included.
    std::size_t Size() const { return budgets_.size(); }

private:
    // The user whose budget user's errors are charged to: user, or kOtherUsers when the table
    // has no room for it even once the spent budgets have gone.
    PeerUser ChargedUser(PeerUser user, Clock::time_point now);
    bool HasRoomForAnotherUser() const;
    void DropSpent(Clock::time_point now);

    Clock::duration window_;
    std::unordered_map<PeerUser, util::LineRateLimit> budgets_;
};

} // namespace nkfoundation::ncomm
