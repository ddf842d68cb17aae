#include "BackgroundLogChannel.h"

#include <chrono>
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

} // namespace

BackgroundLogChannel::BackgroundLogChannel(Poco::Channel::Ptr next)
    : next_(std::move(next)), writer_([this] { WriteQueued(); }) {}

BackgroundLogChannel::~BackgroundLogChannel() {
    close();
}

void BackgroundLogChannel::log(const Poco::Message& message) {
    Poco::Message queued(message); // copied before the lock, which guards only the queue
    bool closed = false;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed = closing_;
        if (!closed) {
            wake = (queue_.empty() && writerIdle_) || queue_.size() + 1 == kWakeAtQueued;
            queue_.push_back(std::move(queued));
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
    std::vector<Poco::Message> batch;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        writerIdle_ = true;
        wake_.wait(lock, [this] { return !queue_.empty() || closing_; });
        writerIdle_ = false;
        if (queue_.empty()) {
            return; // closing, and everything is written
        }
        batch.swap(queue_);
        lock.unlock();
        for (const Poco::Message& message : batch) {
            WriteOne(*next_, message);
        }
        batch.clear();
        lock.lock();
        wake_.wait_for(lock, kGatherPause,
                       [this] { return closing_ || queue_.size() >= kWakeAtQueued; });
    }
}
