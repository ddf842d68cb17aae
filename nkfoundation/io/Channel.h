// Byte channels: the interfaces through which the library reads and writes streams of bytes
// (pipes, standard handles, buffered streams) and accepts connected channels from a server.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/INKString.h"

#include <cstdint>

namespace nkfoundation::io {

class INKChannel : public INKType {
public:
    // Reads at most count bytes; 0 means the end of the stream.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Writes count bytes and answers how many were written.
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;
    // The native handle, or -1 when there is none.
    virtual intptr_t Handle() const = 0;
};

// A channel whose transfers may be bounded in time.
class INKTimeoutChannel : public INKChannel {
public:
    // Seconds one transfer may wait; 0 means without limit.
    virtual double Timeout() const = 0;
    // A negative value raises NKIllegalArgument "timeout < 0".
    virtual INKTimeoutChannel* SetTimeout(double seconds) = 0;
};

// One connected end of a named pipe.
class INKNamedPipe : public INKTimeoutChannel {
public:
    // The sizes are kept by the system; the setters leave the pipe as it is.
    virtual INKNamedPipe* SetOutBufferSize(int32_t bytes) = 0;
    virtual int32_t OutBufferSize() const = 0;
    virtual INKNamedPipe* SetInBufferSize(int32_t bytes) = 0;
    virtual int32_t InBufferSize() const = 0;
    virtual data::INKString* Name() const = 0;
};

// Hands out one connected channel per client.
class INKChannelServer : public INKType {
public:
    // Waits for a client and answers its channel, autoreleased.
    virtual INKChannel* Accept() = 0;
    virtual bool IsOpen() const = 0;
    // Ends the server; an Accept waiting on another thread then raises.
    virtual void Close() = 0;
};

class INKPipeServer : public INKChannelServer {
public:
    virtual data::INKString* Name() const = 0;
};

} // namespace nkfoundation::io
