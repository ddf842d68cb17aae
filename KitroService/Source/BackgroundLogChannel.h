// A log channel that hands each message to one writer thread, so that a request never waits
// for the log file or for another thread's line: the caller only queues the message.
#pragma once

#include <Poco/Channel.h>
#include <Poco/Message.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class BackgroundLogChannel final : public Poco::Channel {
public:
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
    bool writerIdle_ = false;
    bool closing_ = false;
    std::thread writer_;
};
