/*
 * Wraps a channel and, while armed, shrinks its time-out before each transfer so all transfers end
 * by one deadline. The state becomes armed either at once (Arm) or after the first read that
 * brings bytes (ArmOnFirstBytes). Lift restores the time-out read from the channel at
 * construction.
 */
#include "nkfoundation/ncomm/DeadlineChannel.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"

namespace nkfoundation::ncomm {

namespace {

// Channels count time-outs in whole milliseconds, and 0 would mean no limit at all.
constexpr double kShortestTransferSeconds = 0.001;

std::chrono::steady_clock::time_point SecondsFromNow(double seconds) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
               std::chrono::duration<double>(seconds));
}

} // namespace

DeadlineChannel::DeadlineChannel(io::INKChannel* channel)
    : channel_(Retain(channel)), timed_(dynamic_cast<io::INKTimeoutChannel*>(channel)) {
    if (timed_ != nullptr) {
        ownTimeout_ = timed_->Timeout();
    }
}

DeadlineChannel::~DeadlineChannel() {
    Release(channel_);
}

int32_t DeadlineChannel::Read(void* buffer, int32_t count) {
    if (state_ == State::kAwaitingFirstBytes) {
        const int32_t received = channel_->Read(buffer, count);
        // A read of 0 bytes leaves the state awaiting, so the deadline starts only with real data.
        if (received > 0) {
            Arm(seconds_);
        }
        return received;
    }
    BoundNextTransfer();
    return channel_->Read(buffer, count);
}

int32_t DeadlineChannel::Write(const void* buffer, int32_t count) {
    BoundNextTransfer();
    return channel_->Write(buffer, count);
}

void DeadlineChannel::Arm(double seconds) {
    if (timed_ != nullptr) {
        state_ = State::kArmed;
        deadline_ = SecondsFromNow(seconds);
    }
}

void DeadlineChannel::ArmOnFirstBytes(double seconds) {
    // Lifting first restores the channel's own time-out, which this first read then waits under.
    Lift();
    if (timed_ != nullptr) {
        state_ = State::kAwaitingFirstBytes;
        seconds_ = seconds;
    }
}

void DeadlineChannel::Lift() {
    if (state_ == State::kArmed) {
        timed_->SetTimeout(ownTimeout_);
    }
    state_ = State::kLifted;
}

void DeadlineChannel::BoundNextTransfer() {
    if (state_ != State::kArmed) {
        return;
    }
    const std::chrono::duration<double> left = deadline_ - std::chrono::steady_clock::now();
    // For example, with 0.0005 s left the channel would get under one millisecond, which it counts
    // as 0, meaning no limit, so the channel is closed and the time-out raised instead.
    if (left.count() < kShortestTransferSeconds) {
        channel_->Close();
        throw io::NKTimeOut(data::MakeLiteral("Pipe operation timed out"));
    }
    // The channel's own limit still holds when it is the shorter one.
    const bool ownIsShorter = ownTimeout_ > 0 && ownTimeout_ < left.count();
    // For example, own 2 s with 3 s left gives 2 s; own 0 (no limit) with 3 s left gives 3 s.
    timed_->SetTimeout(ownIsShorter ? ownTimeout_ : left.count());
}

} // namespace nkfoundation::ncomm
