// Buffered reading and writing over any channel: small transfers collect in a buffer and
// reach the channel in few large ones.
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/data/DataWrapper.h"
#include "nkfoundation/io/Channel.h"

#include <cstdint>

namespace nkfoundation::io {

class INKBufferedReader : public INKChannel {};
class INKBufferedWriter : public INKChannel {};

class BufferedReader final : public INKBufferedReader {
public:
    BufferedReader(INKChannel* channel, int32_t capacity);
    ~BufferedReader() override;

    // Delivers count bytes, fewer only at the end of the stream; a closed reader raises
    // NKIllegalState "Channel Closed".
    int32_t Read(void* buffer, int32_t count) override;
    // Raises NKUnsupportedOperation "Write() not supported".
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override {}
    // Forgets what is buffered and closes the channel.
    void Close() override;
    intptr_t Handle() const override { return -1; }

    // Bytes received from the channel and not yet delivered; 0 once closed.
    int32_t Unread() const { return limit_ - position_; }

private:
    bool IsClosed() const { return position_ < 0; }

    int32_t capacity_;
    uint8_t* buffer_;
    int32_t position_ = 0;
    int32_t limit_ = 0;
    INKChannel* channel_;
};

class BufferedWriter final : public INKBufferedWriter {
public:
    BufferedWriter(INKChannel* channel, int32_t capacity);
    // Bytes still waiting are dropped, not flushed.
    ~BufferedWriter() override;

    // Raises NKUnsupportedOperation "Read() not supported".
    int32_t Read(void* buffer, int32_t count) override;
    // A closed writer raises NKIllegalState "Channel Closed".
    int32_t Write(const void* buffer, int32_t count) override;
    // Writes what is waiting, then flushes the channel.
    void Flush() override;
    // Flushes, closes the channel and forgets the buffer; closing twice is harmless.
    void Close() override;
    intptr_t Handle() const override { return -1; }

private:
    bool IsClosed() const { return buffer_ == nullptr; }
    void WriteWaiting();

    uint32_t capacity_;
    uint8_t* buffer_;
    uint32_t used_ = 0;
    INKChannel* channel_;
    Ref<data::DataWrapper> bufferOwner_;
};

// A null channel raises NKNullPtr, a negative capacity NKIllegalArgument "size < 0".
Ref<BufferedReader> CreateBufferedReader(INKChannel* channel, int32_t capacity);
Ref<BufferedWriter> CreateBufferedWriter(INKChannel* channel, int32_t capacity);

// Reads exactly count bytes; the end of the stream before that raises NKEndOfFile. A negative
// count raises NKIllegalArgument "length < 0", a null buffer NKNullPtr.
void ReadFully(INKChannel* reader, void* buffer, int32_t count);

} // namespace nkfoundation::io
