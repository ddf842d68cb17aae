#include "BackgroundLogChannel.h"

#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <utility>

namespace {

// After a batch, the writer lets lines gather this long, so that busy threads queue theirs
// without waking it for each one.
constexpr std::chrono::milliseconds kGatherPause{10};
// A queue this long wakes the writer before its pause ends.
constexpr std::size_t kWakeAtQueued = 4096;

// A line that cannot be written is dropped: logging never stops the service.
void WriteOne(Poco::Channel& channel, const Poco::Message& message) {
    try {
        channel.log(message);
    } catch (...) {
    }
}

// Gives the calling thread a file-creation mask of its own that keeps what it creates from
// everybody but the process's user; the rest of the process keeps its mask. A sandbox that
// forbids a thread its own file-system context leaves the process's mask in force.
void MakeCreatedFilesPrivate() {
    if (::unshare(CLONE_FS) == 0) {
        ::umask(077);
    }
}

// What a queued message holds: its text and the message itself.
std::size_t PendingBytes(const Poco::Message& message) {
    return sizeof(Poco::Message) + message.getText().size();
}

void WriteDroppedCount(Poco::Channel& channel, uint64_t dropped) {
    WriteOne(channel,
             Poco::Message("KitroLog",
                           "Dropped " + std::to_string(dropped) + " log lines: more than " +
                               std::to_string(BackgroundLogChannel::kMaxPendingBytes) +
                               " bytes were waiting to be written",
                           Poco::Message::PRIO_WARNING));
}

} // namespace

BackgroundLogChannel::BackgroundLogChannel(Poco::Channel::Ptr next)
    : next_(std::move(next)), writer_([this] { WriteQueued(); }) {}

BackgroundLogChannel::~BackgroundLogChannel() {
    close();
}

void BackgroundLogChannel::log(const Poco::Message& message) {
    Poco::Message queued(message); // copied before the lock, which guards only the queue
    const std::size_t bytes = PendingBytes(queued);
    bool closed = false;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed = closing_;
        if (!closed && pendingBytes_ + bytes > kMaxPendingBytes) {
            ++dropped_;
            wake = writerIdle_; // so the count is written without waiting for another line
        } else if (!closed) {
            wake = (queue_.empty() && writerIdle_) || queue_.size() + 1 == kWakeAtQueued;
            queue_.push_back(std::move(queued));
            pendingBytes_ += bytes;
        }
    }
    if (closed) {
        WriteOne(*next_, message);
    } else if (wake) {
        wake_.notify_one();
    }
}

void BackgroundLogChannel::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id()) {
        writer_.join();
    }
    try {
        next_->close();
    } catch (...) {
    }
}

void BackgroundLogChannel::WriteQueued() {
    MakeCreatedFilesPrivate();
    std::vector<Poco::Message> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        writerIdle_ = true;
        wake_.wait(lock, [this] { return !queue_.empty() || dropped_ > 0 || closing_; });
        writerIdle_ = false;
        if (queue_.empty() && dropped_ == 0) {
            return; // closing, and everything is written
        }
        batch.swap(queue_);
        const uint64_t dropped = std::exchange(dropped_, 0);
        lock.unlock();
        std::size_t written = 0;
        for (const Poco::Message& message : batch) {
            WriteOne(*next_, message);
            written += PendingBytes(message);
        }
        // The lines were dropped after those just written, while they were waiting.
        if (dropped > 0) {
            WriteDroppedCount(*next_, dropped);
        }
        batch.clear();
        lock.lock();
        pendingBytes_ -= written;
        wake_.wait_for(lock, kGatherPause,
                       [this] { return closing_ || queue_.size() >= kWakeAtQueued; });
    }
}
