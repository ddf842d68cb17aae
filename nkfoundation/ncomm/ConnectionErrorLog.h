// What the errors that end connections leave in the log. A peer can cause such errors at will,
// so each peer user has a line budget of its own (PeerLineBudgets): one user's flood never
// hides another's errors, root's included. The errors a budget passes over are told in one
// line naming the user, written before that user's next error that is logged or, when no such
// error comes, at the end of the budget's window by a thread of the log's own, so that a count
// never waits for an error that may never come.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/ncomm/PeerLineBudgets.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace nkfoundation::thread {
class Thread;
}

namespace nkfoundation::ncomm {

class ConnectionErrorLog {
public:
    using Clock = PeerLineBudgets::Clock;
    using LineSink = std::function<void(const std::string& line)>;

    // Budgets of window; the count lines go to sink, by default to the library log at ERROR.
    explicit ConnectionErrorLog(Clock::duration window = util::LineRateLimit::kWindow,
                                LineSink countLines = {});
    // Writes the counts still waiting, whatever their window, once the thread has ended.
    ~ConnectionErrorLog();

    ConnectionErrorLog(const ConnectionErrorLog&) = delete;
    ConnectionErrorLog& operator=(const ConnectionErrorLog&) = delete;

    // Whether an error that ended a connection of user may be logged now; when it may, the
    // count of that user's errors passed over is written first. Thread-safe.
    bool Admit(PeerUser user);

    // The line that tells how many of a user's errors went unlogged.
    static std::string CountLine(const PeerLineBudgets::Unlogged& unlogged);

private:
    // Starts the thread; called under mutex_.
    void StartWriter();
    // The thread's work: writes each waiting count once its window has ended, until the log
    // is destroyed.
    void WriteCountsWhenDue();
    void Write(const PeerLineBudgets::Unlogged& unlogged) const;

    LineSink countLines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_.
    PeerLineBudgets budgets_;
    bool ending_ = false;
    Ref<thread::Thread> writer_; // started when the first count waits
};

} // namespace nkfoundation::ncomm
