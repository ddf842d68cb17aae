// The line budgets of errors that end connections: one per peer user, kept for a whole window
// whatever the user's connections do, bounded in number, and a count line that names the user
// and is written once the flood stops.
#include "nkfoundation/ncomm/ConnectionErrorLog.h"
#include "nkfoundation/ncomm/PeerLineBudgets.h"
#include "nkfoundation/tests/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nkfoundation::testing {
namespace {

using namespace std::chrono_literals;
using ncomm::PeerLineBudgets;
using ncomm::PeerUser;
using Clock = PeerLineBudgets::Clock;

constexpr uid_t kClientUser = 65534;
constexpr int32_t kLines = util::LineRateLimit::kLinesPerWindow;
constexpr Clock::duration kWindow = util::LineRateLimit::kWindow;

// How many of count errors of user at now the budgets admit.
int32_t AdmittedOf(PeerLineBudgets& budgets, PeerUser user, int32_t count, Clock::time_point now) {
    int32_t admitted = 0;
    for (int32_t i = 0; i < count; ++i) {
        PeerLineBudgets::Unlogged unlogged;
        admitted += budgets.Admit(user, now, unlogged) ? 1 : 0;
    }
    return admitted;
}

TEST(PeerLineBudgetsTest, OneUsersFloodLeavesEveryOtherUserItsWholeBudget) {
    PeerLineBudgets budgets;
    const Clock::time_point start = Clock::now();
    // The client user's flood comes first and goes on between the others' errors.
    EXPECT_EQ(AdmittedOf(budgets, kClientUser, 40, start), kLines);
    struct Row {
        PeerUser user;
        const char* name;
    };
    for (const Row& row :
         {Row{uid_t{0}, "root"}, Row{std::nullopt, "unknown"}, Row{uid_t{1000}, "another user"}}) {
        for (int32_t i = 0; i < kLines; ++i) {
            EXPECT_EQ(AdmittedOf(budgets, kClientUser, 8, start + i * 1s), 0) << row.name;
            EXPECT_EQ(AdmittedOf(budgets, row.user, 1, start + i * 1s), 1) << row.name << " " << i;
        }
        EXPECT_EQ(AdmittedOf(budgets, row.user, 1, start + kLines * 1s), 0) << row.name;
    }
}

TEST(PeerLineBudgetsTest, AUsersBudgetLastsItsWholeWindowAndItsCountIsDueAtItsEnd) {
    PeerLineBudgets budgets;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(budgets.NextCountDue());
    // One error per connection, one connection at a time: the budget is the user's, not the
    // connection's, so nothing starts afresh between them.
    EXPECT_EQ(AdmittedOf(budgets, kClientUser, kLines + 7, start), kLines);
    EXPECT_EQ(AdmittedOf(budgets, kClientUser, 1, start + kWindow - 1ms), 0);
    ASSERT_TRUE(budgets.NextCountDue());
    EXPECT_EQ(*budgets.NextCountDue(), start + kWindow);

    EXPECT_TRUE(budgets.TakeDueCounts(start + kWindow - 1ms).empty());
    const std::vector<PeerLineBudgets::Unlogged> due = budgets.TakeDueCounts(start + kWindow);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].user, PeerUser(kClientUser));
    EXPECT_EQ(due[0].count, 8u);
    // Told once; the spent budget goes, and the user's next error is logged with no count.
    EXPECT_TRUE(budgets.TakeDueCounts(start + kWindow).empty());
    EXPECT_FALSE(budgets.NextCountDue());
    EXPECT_EQ(budgets.Size(), 0u);
    PeerLineBudgets::Unlogged unlogged;
    EXPECT_TRUE(budgets.Admit(kClientUser, start + kWindow + 1s, unlogged));
    EXPECT_EQ(unlogged.count, 0u);
}

TEST(PeerLineBudgetsTest, ACountNotYetWrittenIsToldWithTheUsersNextLoggedError) {
    PeerLineBudgets budgets;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(AdmittedOf(budgets, std::nullopt, kLines + 3, start), kLines);
    PeerLineBudgets::Unlogged unlogged;
    ASSERT_TRUE(budgets.Admit(std::nullopt, start + kWindow, unlogged));
    EXPECT_EQ(unlogged.user, PeerUser());
    EXPECT_EQ(unlogged.count, 3u);
    EXPECT_TRUE(budgets.TakeAllCounts().empty());
}

TEST(PeerLineBudgetsTest, AFloodOfDistinctUsersIsBoundedAndNeverTakesRootsBudget) {
    PeerLineBudgets budgets;
    const Clock::time_point start = Clock::now();
    constexpr int32_t kUsers = 1000;
    int32_t admitted = 0;
    for (int32_t user = 1; user <= kUsers; ++user) {
        admitted += AdmittedOf(budgets, static_cast<uid_t>(user), 1, start);
    }
    EXPECT_LE(budgets.Size(), PeerLineBudgets::kMaxBudgets);
    // Each user within the bound has its line, and those beyond it share one budget.
    EXPECT_EQ(admitted, static_cast<int32_t>(PeerLineBudgets::kMaxBudgets) - 1 + kLines);
    EXPECT_EQ(AdmittedOf(budgets, uid_t{0}, kLines + 1, start), kLines);
    EXPECT_LE(budgets.Size(), PeerLineBudgets::kMaxBudgets + 1);

    // The shared budget's count names the users beyond the bound.
    const std::vector<PeerLineBudgets::Unlogged> due = budgets.TakeDueCounts(start + kWindow);
    ASSERT_EQ(due.size(), 2u);
    for (const PeerLineBudgets::Unlogged& unlogged : due) {
        if (unlogged.user == PeerUser(uid_t{0})) {
            EXPECT_EQ(unlogged.count, 1u);
        } else {
            EXPECT_EQ(unlogged.user, PeerUser(PeerLineBudgets::kOtherUsers));
            EXPECT_EQ(unlogged.count, static_cast<uint64_t>(kUsers - admitted));
        }
    }
    // Once the window has ended the budgets are spent, and new users have budgets of their own.
    EXPECT_EQ(budgets.Size(), 0u);
    EXPECT_EQ(AdmittedOf(budgets, uid_t{5000}, 1, start + kWindow), 1);
}

TEST(ConnectionErrorLogTest, TheCountLineNamesTheUserAsTheRefusalLinesDo) {
    struct Row {
        PeerUser user;
        const char* line;
    };
    const char* const rest = " ended by an error (a failed handshake, a time-out, a bad or too "
                             "large request, a failed or cancelled reply) went unlogged";
    for (const Row& row :
         {Row{uid_t{65534}, "12 more connections from uid 65534"},
          Row{uid_t{0}, "12 more connections from uid 0"},
          Row{std::nullopt, "12 more connections from an unknown uid"},
          Row{PeerLineBudgets::kOtherUsers, "12 more connections from other uids"}}) {
        EXPECT_EQ(ncomm::ConnectionErrorLog::CountLine({row.user, 12}),
                  row.line + std::string(rest));
    }
}

// Collects the count lines of a log.
class CountLines {
public:
    ncomm::ConnectionErrorLog::LineSink Sink() {
        return [this](const std::string& line) {
            const std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        };
    }
    std::vector<std::string> Lines() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ConnectionErrorLogWritingTest : public PoolTest {};

TEST_F(ConnectionErrorLogWritingTest, AWaitingCountIsWrittenOnceTheFloodStopsWithNoFurtherError) {
    CountLines written;
    constexpr Clock::duration kShortWindow = 200ms;
    ncomm::ConnectionErrorLog log(kShortWindow, written.Sink());
    const Clock::time_point start = Clock::now();
    int32_t admitted = 0;
    for (int32_t i = 0; i < kLines + 15; ++i) {
        admitted += log.Admit(kClientUser) ? 1 : 0;
    }
    EXPECT_GE(admitted, kLines);
    EXPECT_TRUE(log.Admit(uid_t{0})) << "root's budget is its own";

    // The flood has stopped: nothing else comes, and the count is written all the same, once
    // the window has ended (a loaded machine may take longer than the window itself).
    const auto giveUp = Clock::now() + 10s;
    while (written.Lines().empty() && Clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    const std::vector<std::string> lines = written.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GE(Clock::now() - start, kShortWindow);
    const std::string expected =
        std::to_string(kLines + 15 - admitted) + " more connections from uid 65534 ";
    EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
}

TEST_F(ConnectionErrorLogWritingTest, CountsStillWaitingAreWrittenWhenTheLogEnds) {
    CountLines written;
    {
        ncomm::ConnectionErrorLog log(1h, written.Sink());
        for (PeerUser user : {PeerUser(kClientUser), PeerUser()}) {
            for (int32_t i = 0; i < kLines + 2; ++i) {
                log.Admit(user);
            }
        }
        EXPECT_TRUE(written.Lines().empty());
    }
    std::vector<std::string> lines = written.Lines();
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("2 more connections from an unknown uid ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("2 more connections from uid 65534 ", 0), 0u) << lines[1];
}

} // namespace
} // namespace nkfoundation::testing
