#include "nkfoundation/ncomm/ConnectionErrorLog.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/util/Log.h"

#include <utility>

namespace nkfoundation::ncomm {

namespace {

// How a count line names the user whose errors it counts, as the refusal lines do.
std::string DescribeUser(PeerUser user) {
    if (!user) {
        return "an unknown uid";
    }
    if (*user == PeerLineBudgets::kOtherUsers) {
        return "other uids";
    }
    return "uid " + std::to_string(*user);
}

void WriteToLibraryLog(const std::string& line) {
    util::LogError("%s", line.c_str());
}

} // namespace

ConnectionErrorLog::ConnectionErrorLog(Clock::duration window, LineSink countLines)
    : countLines_(countLines ? std::move(countLines) : LineSink(WriteToLibraryLog)),
      budgets_(window) {}

ConnectionErrorLog::~ConnectionErrorLog() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (writer_) {
        writer_->Join();
    }
    for (const PeerLineBudgets::Unlogged& unlogged : budgets_.TakeAllCounts()) {
        Write(unlogged);
    }
}

bool ConnectionErrorLog::Admit(PeerUser user) {
    PeerLineBudgets::Unlogged unlogged;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!budgets_.Admit(user, Clock::now(), unlogged)) {
            if (!writer_) {
                StartWriter();
            }
            // A count that starts to wait may be due before the one the thread waits for.
            wake_.notify_all();
            return false;
        }
    }
    if (unlogged.count > 0) {
        Write(unlogged);
    }
    return true;
}

std::string ConnectionErrorLog::CountLine(const PeerLineBudgets::Unlogged& unlogged) {
    return std::to_string(unlogged.count) + " more connections from " +
           DescribeUser(unlogged.user) +
           " ended by an error (a failed handshake, a time-out, a bad or too large request, a "
           "failed or cancelled reply) went unlogged";
}

void ConnectionErrorLog::StartWriter() {
    const Ref<thread::INKRunnable> runnable =
        thread::CreateRunnable([this]() { WriteCountsWhenDue(); });
    try {
        writer_ = thread::StartThread(runnable.get(),
                                      data::MakeLiteral("NCHost connection error counts"), 0);
    } catch (const base::INKException&) {
        // The system is short of threads (a flood may cause that): the count is still told
        // before the user's next logged error, and the next count that waits tries again.
    }
}

void ConnectionErrorLog::WriteCountsWhenDue() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        const std::optional<Clock::time_point> due = budgets_.NextCountDue();
        if (!due) {
            wake_.wait(lock);
        } else if (Clock::now() < *due) {
            wake_.wait_until(lock, *due);
        } else {
            const std::vector<PeerLineBudgets::Unlogged> counts =
                budgets_.TakeDueCounts(Clock::now());
            lock.unlock();
            for (const PeerLineBudgets::Unlogged& unlogged : counts) {
                Write(unlogged);
            }
            lock.lock();
        }
    }
}

void ConnectionErrorLog::Write(const PeerLineBudgets::Unlogged& unlogged) const {
    countLines_(CountLine(unlogged));
}

} // namespace nkfoundation::ncomm
