// A log channel that hands each message to one writer thread, so that a request never waits
// for the log file or for another thread's line: the caller only queues the message. The
// queue is bounded, so peers that make the service log faster than the file takes it cannot
// make it hold their lines without limit: lines beyond the bound are dropped, and one line
// written after them says how many. The files that the channels after it create on the writer
// thread (a log file and its archives) are private to the service's user: the writer thread
// has a file-creation mask of its own, 077, where the system allows a thread one.
#pragma once

#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundLogChannel final : public Poco::Channel {
public:
    // The most text (with each message's own bookkeeping) waiting to be written, the lines
    // being written included.
    static constexpr std::size_t kMaxPendingBytes = 16u << 20;

    // Messages go on to next, in the order they were queued, on the writer thread.
    explicit BackgroundLogChannel(Poco::Channel::Ptr next);
    ~BackgroundLogChannel() override;

    void open() override { next_->open(); }
    // Writes every queued message and ends the writer thread before it returns; a message that
    // comes later is written at once by the thread that logs it, so nothing is lost.
    void close() override;
    void log(const Poco::Message& message) override;

private:
    void WriteQueued();

    Poco::Channel::Ptr next_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_.
    std::vector<Poco::Message> queue_;
    std::size_t pendingBytes_ = 0;
    uint64_t dropped_ = 0; // since the last line that said so
    bool writerIdle_ = false;
    bool closing_ = false;
    std::thread writer_;
};
