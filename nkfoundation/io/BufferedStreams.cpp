/*
 * Wraps a channel with a read buffer or a write buffer. The reader serves bytes from its buffer,
 * refills the whole buffer for small requests and reads large ones straight into the caller's
 * memory. The writer gathers small writes and sends large ones directly after the waiting bytes,
 * which keeps the byte order. A reader marks itself closed with a negative position, a writer with
 * a null buffer.
 */
#include "nkfoundation/io/BufferedStreams.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/io/IOExceptions.h"

#include <algorithm>
#include <cstring>

namespace nkfoundation::io {

namespace {

// Large buffers take whole pages; small ones stay on the C heap.
constexpr int32_t kPageBufferThreshold = 8192;

// The destructor calls this again with the same capacity, so allocating and freeing go to the same
// allocator.
base::INKAllocator* ReaderAllocator(int32_t capacity) {
    if (capacity >= kPageBufferThreshold) {
        return base::WinVMAllocator();
    }
    return base::MallocAllocator();
}

[[noreturn]] void RaiseClosed() {
    base::RaiseIllegalState("Channel Closed");
}

} // namespace

BufferedReader::BufferedReader(INKChannel* channel, int32_t capacity)
    : capacity_(capacity), buffer_(static_cast<uint8_t*>(ReaderAllocator(capacity)->Allocate(
                               static_cast<std::size_t>(std::max(capacity, 1))))),
      channel_(Retain(channel)) {}

BufferedReader::~BufferedReader() {
    ReaderAllocator(capacity_)->Free(buffer_);
    Release(channel_);
}

int32_t BufferedReader::Read(void* buffer, int32_t count) {
    if (IsClosed()) {
        RaiseClosed();
    }
    base::CheckBuffer(count, buffer);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t total = 0;
    while (count > 0) {
        int32_t delivered;
        if (position_ < limit_) {
            delivered = std::min(count, limit_ - position_);
            std::memcpy(out, buffer_ + position_, static_cast<std::size_t>(delivered));
            position_ += delivered;
        } else if (count < capacity_) {
            position_ = 0;
            limit_ = 0;
            limit_ = channel_->Read(buffer_, capacity_);
            delivered = std::min(count, limit_);
            std::memcpy(out, buffer_, static_cast<std::size_t>(delivered));
            position_ = delivered;
        } else {
            delivered = channel_->Read(out, count);
        }
        // A channel read that yields no bytes ends the loop, so a short total comes back only at
        // the end of the stream.
        if (delivered <= 0) {
            break;
        }
        total += delivered;
        out += delivered;
        count -= delivered;
    }
    return total;
}

int32_t BufferedReader::Write(const void*, int32_t) {
    base::RaiseUnsupportedOperation("Write() not supported");
}

void BufferedReader::Close() {
    position_ = -1;
    limit_ = -1;
    channel_->Close();
}

BufferedWriter::BufferedWriter(INKChannel* channel, int32_t capacity)
    : capacity_(static_cast<uint32_t>(capacity)),
      buffer_(static_cast<uint8_t*>(
          base::WinVMAllocator()->Allocate(static_cast<std::size_t>(std::max(capacity, 1))))),
      channel_(Retain(channel)),
      bufferOwner_(data::CreateDataWrapper(buffer_, capacity, base::WinVMAllocator())) {}

BufferedWriter::~BufferedWriter() {
    Release(channel_);
}

int32_t BufferedWriter::Read(void*, int32_t) {
    base::RaiseUnsupportedOperation("Read() not supported");
}

void BufferedWriter::WriteWaiting() {
    if (used_ > 0) {
        const uint32_t waiting = used_;
        // used_ is cleared before the channel write, so bytes whose write fails are dropped and
        // are not sent again later.
        used_ = 0;
        channel_->Write(buffer_, static_cast<int32_t>(waiting));
    }
}

int32_t BufferedWriter::Write(const void* buffer, int32_t count) {
    if (IsClosed()) {
        RaiseClosed();
    }
    base::CheckBuffer(count, buffer);
    const auto n = static_cast<uint32_t>(count);
    if (n < capacity_) {
        // With capacity 8192, 8000 bytes waiting and 500 arriving, the 8000 go out first, and the
        // 500 then fit because n is below the capacity.
        if (capacity_ - used_ < n) {
            WriteWaiting();
        }
        std::memcpy(buffer_ + used_, buffer, n);
        used_ += n;
    } else {
        // A write of at least the capacity goes straight to the channel after the waiting bytes,
        // which keeps the byte order.
        WriteWaiting();
        channel_->Write(buffer, count);
    }
    return count;
}

void BufferedWriter::Flush() {
    if (IsClosed()) {
        RaiseClosed();
    }
    WriteWaiting();
    channel_->Flush();
}

void BufferedWriter::Close() {
    if (IsClosed()) {
        return;
    }
    Flush();
    channel_->Close();
    // Clearing the buffer marks the writer closed, so a second Close returns at once.
    buffer_ = nullptr;
    bufferOwner_ = nullptr;
}

Ref<BufferedReader> CreateBufferedReader(INKChannel* channel, int32_t capacity) {
    base::CheckNotNull(channel);
    base::CheckSize(capacity);
    return Ref<BufferedReader>::Adopt(new BufferedReader(channel, capacity));
}

Ref<BufferedWriter> CreateBufferedWriter(INKChannel* channel, int32_t capacity) {
    base::CheckNotNull(channel);
    base::CheckSize(capacity);
    return Ref<BufferedWriter>::Adopt(new BufferedWriter(channel, capacity));
}

void ReadFully(INKChannel* reader, void* buffer, int32_t count) {
    // A zero count returns before any check, so a null buffer is accepted in that case.
    if (count == 0) {
        return;
    }
    base::CheckBuffer(count, buffer);
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const int32_t delivered = reader->Read(out, count);
        if (delivered <= 0) {
            throw NKEndOfFile();
        }
        out += delivered;
        count -= delivered;
    }
}

} // namespace nkfoundation::io
