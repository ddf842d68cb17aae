#include "nkfoundation/ncomm/DeadlineChannel.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"

namespace nkfoundation::ncomm {

namespace {

// Channels count time-outs in whole milliseconds, and 0 would mean no limit at all.
constexpr double kShortestTransferSeconds = 0.001;

} // namespace

DeadlineChannel::DeadlineChannel(io::INKChannel* channel, double seconds)
    : channel_(Retain(channel)), timed_(dynamic_cast<io::INKTimeoutChannel*>(channel)),
      deadline_(std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds))) {
    if (timed_ != nullptr) {
        ownTimeout_ = timed_->Timeout();
    }
}

DeadlineChannel::~DeadlineChannel() {
    Release(channel_);
}

int32_t DeadlineChannel::Read(void* buffer, int32_t count) {
    BoundNextTransfer();
    return channel_->Read(buffer, count);
}

int32_t DeadlineChannel::Write(const void* buffer, int32_t count) {
    BoundNextTransfer();
    return channel_->Write(buffer, count);
}

void DeadlineChannel::Lift() {
    if (timed_ != nullptr) {
        timed_->SetTimeout(ownTimeout_);
        timed_ = nullptr;
    }
}

void DeadlineChannel::BoundNextTransfer() {
    if (timed_ == nullptr) {
        return;
    }
    const std::chrono::duration<double> left = deadline_ - std::chrono::steady_clock::now();
    if (left.count() < kShortestTransferSeconds) {
        channel_->Close();
        throw io::NKTimeOut(data::MakeLiteral("Pipe operation timed out"));
    }
    // The channel's own limit still holds when it is the shorter one.
    const bool ownIsShorter = ownTimeout_ > 0 && ownTimeout_ < left.count();
    timed_->SetTimeout(ownIsShorter ? ownTimeout_ : left.count());
}

} // namespace nkfoundation::ncomm
