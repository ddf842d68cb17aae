// Internal to the request host: a channel that can bound the total time of the transfers made
// through it, so that a peer cannot stretch the handshake, a request or the taking of a reply by
// trickling its bytes.
#pragma once

#include "nkfoundation/io/Channel.h"

#include <chrono>

namespace nkfoundation::ncomm {

class DeadlineChannel final : public io::INKChannel {
public:
    // Passes transfers through to channel (retained) unbounded until a deadline is armed. A
    // channel that cannot time out is always passed through unbounded.
    explicit DeadlineChannel(io::INKChannel* channel);
    ~DeadlineChannel() override;

    // Past the deadline the channel is closed and NKTimeOut "Pipe operation timed out" raised.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override { channel_->Flush(); }
    void Close() override { channel_->Close(); }
    intptr_t Handle() const override { return channel_->Handle(); }

    // Bounds the transfers from now on to end within seconds from now.
    void Arm(double seconds);
    // Lets the next read wait as long as the channel's own time-out allows, and bounds the
    // transfers after it to end within seconds from the moment its bytes arrived.
    void ArmOnFirstBytes(double seconds);
    // Ends the bound: the channel's own time-out applies again to every later transfer.
    void Lift();

private:
    enum class State { kLifted, kAwaitingFirstBytes, kArmed };

    // Gives the next transfer only the time left before the deadline.
    void BoundNextTransfer();

    io::INKChannel* channel_;
    io::INKTimeoutChannel* timed_; // null when the channel cannot time out
    double ownTimeout_ = 0;
    State state_ = State::kLifted;
    double seconds_ = 0; // the bound that a first read arms
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace nkfoundation::ncomm
