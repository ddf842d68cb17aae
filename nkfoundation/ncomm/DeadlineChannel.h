// Internal to the request host: a channel that bounds the total time of the transfers made
// through it, so that a peer cannot stretch the handshake by trickling its bytes.
#pragma once

#include "nkfoundation/io/Channel.h"

#include <chrono>

namespace nkfoundation::ncomm {

class DeadlineChannel final : public io::INKChannel {
public:
    // Bounds the transfers through channel (retained) to end within seconds from now. A channel
    // that cannot time out is passed through unbounded.
    DeadlineChannel(io::INKChannel* channel, double seconds);
    ~DeadlineChannel() override;

    // Past the deadline the channel is closed and NKTimeOut "Pipe operation timed out" raised.
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override { channel_->Flush(); }
    void Close() override { channel_->Close(); }
    intptr_t Handle() const override { return channel_->Handle(); }

    // Ends the bound: the channel's own time-out applies again to every later transfer.
    void Lift();

private:
    // Gives the next transfer only the time left before the deadline.
    void BoundNextTransfer();

    io::INKChannel* channel_;
    io::INKTimeoutChannel* timed_; // null when the channel cannot time out or once lifted
    double ownTimeout_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace nkfoundation::ncomm
